# SPDX-License-Identifier: GPL-3.0-or-later
# The pictures drawn in code: program icon, address picture, about banner.
# Depends on Qt Gui only.
add_library(orbisk_artwork STATIC
    artwork.cpp artwork.h
)
target_include_directories(orbisk_artwork PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orbisk_artwork PUBLIC Qt6::Gui)
orbisk_strict(orbisk_artwork)
