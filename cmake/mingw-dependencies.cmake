# What the Windows cross build takes from Debian's host packages: the header-only libraries and
# GoogleTest's sources. Debian ships no MinGW build of either.

# Only the libraries' own header folders are put on the include path, never /usr/include itself:
# its C library headers would shadow MinGW's.
set(telvane_hosted_include ${CMAKE_BINARY_DIR}/hosted-include)
file(MAKE_DIRECTORY ${telvane_hosted_include})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${telvane_hosted_include}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${telvane_hosted_include}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${telvane_hosted_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${telvane_hosted_include})

# GoogleTest and GoogleMock built from the sources of Debian's googletest package.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# (It declares the GTest:: names itself.)

# The MinGW runtime the programs and libraries need, beside them so that Windows (and Wine) finds
# it without a PATH of its own.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "MinGW runtime ${runtime} not found")
  endif()
  file(COPY ${found} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
