# Turns the linked driver image into a C++ source.
#   IMAGE   the linked binary
#   LABELS  the linker's label file (ld65 -Ln)
#   SIZE    the size the image must have
#   OUTPUT  the C++ source to write
file(SIZE "${IMAGE}" size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "driver image ${IMAGE} is ${size} bytes, it must be exactly ${SIZE}")
endif()

# Image offset of a label exported by the driver source.
function(labelPosition name out)
  file(STRINGS "${LABELS}" line REGEX "\\.${name}$")
  if(NOT line MATCHES "^al ([0-9A-Fa-f]+) ")
    message(FATAL_ERROR "driver image: symbol ${name} not found in ${LABELS}")
  endif()
  math(EXPR position "0x${CMAKE_MATCH_1} - 0x8000")
  set(${out} ${position} PARENT_SCOPE)
endfunction()

labelPosition(EmptyPattern emptyPosition)
labelPosition(ImageEnd used)
math(EXPR free "${SIZE} - ${used}")
message(STATUS "driver image: ${used} of ${SIZE} bytes used, ${free} free")

file(READ "${IMAGE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the assembled driver; do not edit.\n"
  "#include \"driver/DriverImage.h\"\n\n"
  "const uint8_t kDriverImage[kDriverImageSize] = {\n${bytes}\n};\n\n"
  "const int32_t kDriverEmptyPatternPosition = ${emptyPosition};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
