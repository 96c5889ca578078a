# Fails when a file of formats/ reaches the operating system: an include of
# a header of threads, signals, descriptors or the file system (or of
# files/, which stands above it), or a use of a stdio stream. The format layer is bytes in and bytes out; files/ holds
# the system's side. <cstdio> alone is allowed for its formatting
# (snprintf), never for a stream.
#   cmake -DFORMATS_DIR=<formats folder> -P no_system_check.cmake
if(NOT FORMATS_DIR)
  message(FATAL_ERROR "FORMATS_DIR is not set")
endif()
file(GLOB sources "${FORMATS_DIR}/*.hpp" "${FORMATS_DIR}/*.cpp" "${FORMATS_DIR}/*.h")
set(system_headers
  "csignal" "signal\\.h" "thread" "mutex" "shared_mutex" "condition_variable" "future" "stop_token"
  "semaphore" "latch" "barrier" "fstream" "filesystem" "unistd\\.h" "fcntl\\.h" "dirent\\.h"
  "pthread\\.h" "sys/[a-z_/]+\\.h" "dlfcn\\.h" "poll\\.h" "stdio\\.h")
list(JOIN system_headers "|" header_pattern)
set(header_regex "^[ \t]*#[ \t]*include[ \t]*(<(${header_pattern})>|\"files/)")
# What uses a stream, a descriptor or the process: none of it belongs here.
set(stream_regex "(std::FILE|FILE[ \t]*\\*|[^a-z_]f(open|read|write|seek|tell|flush|close|eof|error|puts|gets|printf|scanf|getc|putc|dopen|ileno)[ \t]*\\(|[^a-z_:.]std(in|out|err)[^a-z_]|std::(cin|cout|cerr|clog)|getentropy|getpid|sigaction|[^a-z_]raise[ \t]*\\(|[^a-z_]signal[ \t]*\\()")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${header_regex}" OR code MATCHES "${stream_regex}")
      get_filename_component(name "${source}" NAME)
      string(APPEND found "  ${name}:${number}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "formats/ reaches the operating system (its place is files/):\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "formats/: ${count} files, none reaches the operating system")
