# The companion's network side (network.h): libcurl for HTTP, nlohmann-json for the directory's
# replies, the C library's resolver for DNS SRV. Built where libcurl is found, never for Windows
# (no mingw libcurl among Debian's packages). KAVUNO_STATIONS_NETWORK says whether it exists; the
# library's users see the compile definition KAVUNO_STATIONS_NETWORK when it does.
#
# Included by src/stations/CMakeLists.txt; the sources are named from this file's directory.
include_guard(GLOBAL)

# libcurl 7.85 brings CURLOPT_PROTOCOLS_STR; 7.84 the header API the probes read icy-* with.
set(kavuno_stations_network_possible OFF)
if(NOT WIN32)
  find_package(CURL 7.85 QUIET)
  find_package(nlohmann_json 3.2 QUIET)
  if(CURL_FOUND AND nlohmann_json_FOUND)
    set(kavuno_stations_network_possible ON)
  endif()
endif()
option(KAVUNO_STATIONS_NETWORK "Build the station companion's network side (needs libcurl and nlohmann-json)"
       ${kavuno_stations_network_possible})

if(KAVUNO_STATIONS_NETWORK)
  if(WIN32)
    message(FATAL_ERROR "KAVUNO_STATIONS_NETWORK: the network side is not built for Windows")
  endif()
  find_package(CURL 7.85 REQUIRED)
  find_package(nlohmann_json 3.2 REQUIRED)
  add_library(kavuno_stations_network STATIC
    ${CMAKE_CURRENT_LIST_DIR}/network_curl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_http.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_directory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_servers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_probe.cpp)
  target_include_directories(kavuno_stations_network PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(kavuno_stations_network PUBLIC KAVUNO_STATIONS_NETWORK=1)
  target_link_libraries(kavuno_stations_network
    PRIVATE CURL::libcurl nlohmann_json::nlohmann_json resolv kavuno_text kavuno_warnings)
endif()
