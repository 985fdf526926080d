# SPDX-License-Identifier: GPL-3.0-or-later
# Our own targets build with strict warnings that fail the build. Qt's headers
# come in as system headers through the imported targets and are not affected.
function(orbisk_strict target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Wunused -Woverloaded-virtual
        -Wimplicit-fallthrough -Werror
        # The readouts are computed in plain double precision: no fused
        # multiply-add may change the last bit of a value near a rounding edge.
        -ffp-contract=off)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()
