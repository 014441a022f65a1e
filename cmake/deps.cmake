# Imported targets for the third-party libraries, the same names on both
# builds: pavrel::sodium, ::json, ::opus, ::boost, ::ssl, ::curl, ::jpeg,
# ::png, ::gtest, ::benchmark; ::icu, which only the Linux build's tests
# have.

# Every user of Asio and Beast compiles them with the same definitions: a
# template built with another string_view (or with the library code inline)
# in one unit would stand in for the others' copies. In the Windows build
# their code that is no template is compiled once, in pavrel_core's
# boost_sources.cpp, instead of optimised again in each unit that includes
# them; in the Linux builds (clang, unoptimised) that saved nothing, so
# there it stays inline.
set(boost_definitions BOOST_BEAST_USE_STD_STRING_VIEW)
if(WIN32)
  list(APPEND boost_definitions BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
endif()

if(WIN32)
  # The Windows prefix is cross-built by scripts/win-deps. Static libraries
  # are listed by full path in dependency order: the pkg-config files order
  # them wrongly for a static link.
  set(PAVREL_WIN_DEPS "$ENV{PAVREL_WIN_DEPS}" CACHE PATH "Cross-built Windows dependencies")
  if(NOT PAVREL_WIN_DEPS)
    set(PAVREL_WIN_DEPS "/opt/pavrel-win-deps/current" CACHE PATH "" FORCE)
  endif()
  set(P ${PAVREL_WIN_DEPS})

  # Header-only libraries come from the Linux system through a folder of
  # links: /usr/include itself must never be on a MinGW compile.
  set(sys ${CMAKE_BINARY_DIR}/sysheaders)
  file(MAKE_DIRECTORY ${sys})
  foreach(dir nlohmann boost)
    if(NOT EXISTS ${sys}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${sys}/${dir} SYMBOLIC)
    endif()
  endforeach()

  function(pavrel_import name)
    cmake_parse_arguments(ARG "" "" "LIBS;DEFS;SYSLIBS;DEPS" ${ARGN})
    add_library(pavrel::${name} INTERFACE IMPORTED GLOBAL)
    target_include_directories(pavrel::${name} SYSTEM INTERFACE ${P}/include)
    target_link_libraries(pavrel::${name} INTERFACE ${ARG_LIBS} ${ARG_DEPS} ${ARG_SYSLIBS})
    if(ARG_DEFS)
      target_compile_definitions(pavrel::${name} INTERFACE ${ARG_DEFS})
    endif()
  endfunction()

  pavrel_import(sodium LIBS ${P}/lib/libsodium.a DEFS SODIUM_STATIC SYSLIBS advapi32)
  pavrel_import(opus LIBS ${P}/lib/libopus.a)
  pavrel_import(ssl LIBS ${P}/lib/libssl.a ${P}/lib/libcrypto.a SYSLIBS ws2_32 crypt32 user32 advapi32)
  pavrel_import(curl LIBS ${P}/lib/libcurl.a DEFS CURL_STATICLIB DEPS pavrel::ssl
                SYSLIBS ws2_32 crypt32 gdi32 wldap32 bcrypt)
  pavrel_import(jpeg LIBS ${P}/lib/libjpeg.a)
  pavrel_import(png LIBS ${P}/lib/libpng16.a /usr/x86_64-w64-mingw32/lib/libz.a)
  add_library(pavrel::json INTERFACE IMPORTED GLOBAL)
  target_include_directories(pavrel::json SYSTEM INTERFACE ${sys})
  add_library(pavrel::boost INTERFACE IMPORTED GLOBAL)
  target_include_directories(pavrel::boost SYSTEM INTERFACE ${sys})
  target_compile_definitions(pavrel::boost INTERFACE ${boost_definitions} _WIN32_WINNT=0x0A00)
  target_link_libraries(pavrel::boost INTERFACE ws2_32 mswsock)

  if(PAVREL_BENCH)
    # Google Benchmark cross-built from Debian's source; the benchmarks of
    # the Windows calls bring their own main, the portable ones take the
    # library's (pavrel::benchmark_main).
    set(PAVREL_WIN_BENCHMARK "${P}" CACHE PATH "Prefix holding the cross-built Google Benchmark")
    add_library(pavrel::benchmark INTERFACE IMPORTED GLOBAL)
    target_include_directories(pavrel::benchmark SYSTEM INTERFACE ${PAVREL_WIN_BENCHMARK}/include)
    target_link_libraries(pavrel::benchmark INTERFACE ${PAVREL_WIN_BENCHMARK}/lib/libbenchmark.a shlwapi)
    target_compile_definitions(pavrel::benchmark INTERFACE BENCHMARK_STATIC_DEFINE)
    add_library(pavrel::benchmark_main INTERFACE IMPORTED GLOBAL)
    target_link_libraries(pavrel::benchmark_main INTERFACE ${PAVREL_WIN_BENCHMARK}/lib/libbenchmark_main.a
                                                           pavrel::benchmark)
  endif()
  if(PAVREL_TESTS)
    # Debian ships GoogleTest's sources; build them with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(pavrel::gtest INTERFACE IMPORTED GLOBAL)
    # The main is the testing library's own (tests/support).
    target_link_libraries(pavrel::gtest INTERFACE gmock gtest pavrel_testing_main)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  find_package(OpenSSL REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(Boost 1.74 REQUIRED)
  find_package(Threads REQUIRED)

  add_library(pavrel::sodium INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::sodium INTERFACE PkgConfig::SODIUM)
  add_library(pavrel::opus INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::opus INTERFACE PkgConfig::OPUS)
  add_library(pavrel::ssl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::ssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  add_library(pavrel::curl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::curl INTERFACE PkgConfig::CURL)
  add_library(pavrel::jpeg INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::jpeg INTERFACE JPEG::JPEG)
  add_library(pavrel::png INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::png INTERFACE PNG::PNG)
  add_library(pavrel::json INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::json INTERFACE nlohmann_json::nlohmann_json)
  add_library(pavrel::boost INTERFACE IMPORTED GLOBAL)
  target_link_libraries(pavrel::boost INTERFACE Boost::headers Threads::Threads)
  target_compile_definitions(pavrel::boost INTERFACE ${boost_definitions})

  if(PAVREL_TESTS)
    find_package(GTest REQUIRED)
    add_library(pavrel::gtest INTERFACE IMPORTED GLOBAL)
    # The main is the testing library's own (tests/support).
    target_link_libraries(pavrel::gtest INTERFACE GTest::gmock GTest::gtest pavrel_testing_main)
    find_package(ICU REQUIRED COMPONENTS uc)
    add_library(pavrel::icu INTERFACE IMPORTED GLOBAL)
    target_link_libraries(pavrel::icu INTERFACE ICU::uc)
  endif()
  if(PAVREL_BENCH)
    find_package(benchmark REQUIRED)
    add_library(pavrel::benchmark INTERFACE IMPORTED GLOBAL)
    target_link_libraries(pavrel::benchmark INTERFACE benchmark::benchmark benchmark::benchmark_main)
    pkg_check_modules(LIBYUV IMPORTED_TARGET libyuv)
    if(NOT LIBYUV_FOUND)
      find_library(LIBYUV_LIB yuv REQUIRED)
      add_library(PkgConfig::LIBYUV INTERFACE IMPORTED GLOBAL)
      target_link_libraries(PkgConfig::LIBYUV INTERFACE ${LIBYUV_LIB})
    endif()
    add_library(pavrel::libyuv INTERFACE IMPORTED GLOBAL)
    target_link_libraries(pavrel::libyuv INTERFACE PkgConfig::LIBYUV)
  endif()
endif()
