# Turns the linked driver image and tables block into a C++ source.
#   IMAGE   the linked image
#   TABLES  the linked tables block
#   LABELS  the linker's label file (ld65 -Ln)
#   SIZE    the size the image must have
#   OUTPUT  the C++ source to write
file(SIZE "${IMAGE}" size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "driver image ${IMAGE} is ${size} bytes, it must be exactly ${SIZE}")
endif()

# Address of a label exported by the driver source.
function(labelAddress name out)
  file(STRINGS "${LABELS}" line REGEX "\\.${name}$")
  if(NOT line MATCHES "^al ([0-9A-Fa-f]+) ")
    message(FATAL_ERROR "driver image: symbol ${name} not found in ${LABELS}")
  endif()
  math(EXPR address "0x${CMAKE_MATCH_1}")
  set(${out} ${address} PARENT_SCOPE)
endfunction()

labelAddress(EmptyPattern emptyAddress)
labelAddress(LowEnd lowEnd)
labelAddress(ImageEnd imageEnd)
math(EXPR emptyPosition "${emptyAddress} - 0x8000")
# The code lies in two parts, below $9000 and from $9031 on (driver.cfg).
math(EXPR freeLow "0x9000 - ${lowEnd}")
math(EXPR freeHigh "0x8000 + ${SIZE} - ${imageEnd}")
math(EXPR free "${freeLow} + ${freeHigh}")
math(EXPR used "${SIZE} - ${free}")
file(SIZE "${TABLES}" tablesSize)
message(STATUS "driver image: ${used} of ${SIZE} bytes used, ${free} free (${freeLow} below $9000, ${freeHigh} at the end); tables block: ${tablesSize} bytes")

# The bytes of a file as a C++ initializer list.
function(byteList path out)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

byteList("${IMAGE}" imageBytes)
byteList("${TABLES}" tablesBytes)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the assembled driver; do not edit.\n"
  "#include \"driver/DriverImage.h\"\n\n"
  "const uint8_t kDriverImage[kDriverImageSize] = {\n${imageBytes}\n};\n\n"
  "const size_t kDriverTablesSize = ${tablesSize};\n"
  "const uint8_t kDriverTables[${tablesSize}] = {\n${tablesBytes}\n};\n\n"
  "const int32_t kDriverEmptyPatternPosition = ${emptyPosition};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
