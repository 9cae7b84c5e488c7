# Installs the build into PREFIX and checks that FILES (paths under PREFIX:
# the program, its manual page, the composer's guide) arrived. Run as:
# cmake -DBUILD_DIR=.. -DPREFIX=.. -DFILES=a;b -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file ${FILES})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
