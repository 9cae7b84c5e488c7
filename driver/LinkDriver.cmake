# Links the driver: the image and the tables block, at the places the data
# layout gives them (layout.inc, generated from DriverLayout.h).
#   LD65     the linker
#   CONFIG   the linker configuration (driver.cfg)
#   LAYOUT   layout.inc
#   OBJECT   the assembled driver
#   OUTPUT   the image to write; the block goes to OUTPUT.tables
#   LABELS   the label file to write (ld65 -Ln)
#   MAP      the map file to write
file(STRINGS "${LAYOUT}" layout)
set(defines)
foreach(name IMAGE_ADDRESS IMAGE_SIZE TABLES_POSITION TABLES_SIZE)
  set(value)
  foreach(line IN LISTS layout)
    if(line MATCHES "^${name} +=  *([0-9]+)$")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(value STREQUAL "")
    message(FATAL_ERROR "driver link: ${name} not found in ${LAYOUT}")
  endif()
  string(REPLACE "IMAGE_ADDRESS" "LOAD_ADDRESS" symbol ${name})
  list(APPEND defines -D "__${symbol}__=${value}")
endforeach()
execute_process(COMMAND "${LD65}" -C "${CONFIG}" ${defines} -o "${OUTPUT}" -Ln "${LABELS}" -m "${MAP}" "${OBJECT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "driver link failed")
endif()
