# Real servers for the tests that need them: an X server with a window
# manager (Xvfb + openbox), a sound server (PulseAudio with a null sink
# whose monitor is the default source), JACK servers on the dummy backend
# at 48 and 44.1 kHz, and, for the Windows build's tests,
# Wine with a private prefix and a persistent wineserver (and, for the
# tests of the Windows program on a 200 % desktop, a second prefix whose
# desktop has 192 dpi). CTest starts each
# once per run, as a fixture, before the first test that needs it and stops
# it after the last.

# A display number of this build tree's own, so that two build trees can run
# their tests at the same time.
string(MD5 _quorvel_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_quorvel_dir_hash}" 0 2 _quorvel_hex)
math(EXPR _quorvel_display "0x${_quorvel_hex} % 200 + 20")
set(QUORVEL_TEST_DISPLAY ${_quorvel_display} CACHE STRING "X display number of the test X server")
set(QUORVEL_TESTENV_DIR ${CMAKE_BINARY_DIR}/testenv)
set(QUORVEL_TESTENV_SCRIPT ${CMAKE_SOURCE_DIR}/tests/env/testenv.sh)

# What the builds made from this one (the Windows build, the sanitized
# builds, the fuzz targets) take from it: the build type, warnings as
# errors, and the compiler launcher (ccache, say).
set(QUORVEL_SUB_BUILD_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQUORVEL_WERROR=${QUORVEL_WERROR})
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER)
    list(APPEND QUORVEL_SUB_BUILD_ARGS -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# The Windows build's private Wine prefix lives here (its toolchain file
# names the same folder to testenv.sh run-wine, the tests' emulator).
set(QUORVEL_WINE_DIR ${QUORVEL_TESTENV_DIR}/wine)
set(QUORVEL_WINE_192DPI_DIR ${QUORVEL_TESTENV_DIR}/wine-192dpi)

# In the Windows build, whose tests also run in the Linux build's CTest run
# (tests/windows/), test and fixture names begin with "windows.".
if(WIN32)
  set(QUORVEL_TEST_PREFIX "windows.")
else()
  set(QUORVEL_TEST_PREFIX "")
endif()

# JACK servers with names of this build tree's own (JACK_DEFAULT_SERVER):
# `jack` runs at 48 kHz, `jack-44100` at 44.1 kHz.
string(SUBSTRING "${_quorvel_dir_hash}" 0 8 _quorvel_jack_tag)
set(QUORVEL_JACK_SERVER_48000 quorvel-test-${_quorvel_jack_tag}-48000)
set(QUORVEL_JACK_SERVER_44100 quorvel-test-${_quorvel_jack_tag}-44100)

# _quorvel_fixture(<need> <out>): the CTest fixture that serves <need> (x11,
# sound, pipewire-pulse, pipewire-alsa, jack, jack-44100, wine, wine-192dpi),
# in <out>. Its start and stop
# tests are registered when a test first needs it, so that a build starts
# only the servers its own tests use.
function(_quorvel_fixture need out_fixture)
  if(need STREQUAL "x11")
    set(name x11)
    set(start start-x ${QUORVEL_TESTENV_DIR} ${QUORVEL_TEST_DISPLAY})
    set(stop stop-x ${QUORVEL_TESTENV_DIR})
    set(timeout 60)
  elseif(need STREQUAL "sound")
    set(name sound)
    set(start start-sound ${QUORVEL_TESTENV_DIR})
    set(stop stop-sound ${QUORVEL_TESTENV_DIR})
    set(timeout 60)
  elseif(need MATCHES "^pipewire-(pulse|alsa)$")
    set(name pipewire)
    set(start start-pipewire ${QUORVEL_TESTENV_DIR}/pipewire)
    set(stop stop-pipewire ${QUORVEL_TESTENV_DIR}/pipewire)
    set(timeout 120)
  elseif(need MATCHES "^jack(-44100)?$")
    if(need STREQUAL "jack")
      set(rate 48000)
    else()
      set(rate 44100)
    endif()
    set(name jack-${rate})
    set(start start-jack ${QUORVEL_TESTENV_DIR}/jack ${QUORVEL_JACK_SERVER_${rate}} ${rate})
    set(stop stop-jack ${QUORVEL_TESTENV_DIR}/jack ${QUORVEL_JACK_SERVER_${rate}})
    set(timeout 60)
  elseif(need STREQUAL "wine")
    # The first run in a build tree makes the prefix (about 12 s).
    set(name wine)
    set(start start-wine ${QUORVEL_WINE_DIR})
    set(stop stop-wine ${QUORVEL_WINE_DIR})
    set(timeout 120)
  elseif(need STREQUAL "wine-192dpi")
    # Its own prefix, made once like the other: Wine reads the desktop's
    # DPI as its server starts, so the other tests' prefix stays at 96.
    set(name wine-192dpi)
    set(start start-wine ${QUORVEL_WINE_192DPI_DIR} 192)
    set(stop stop-wine ${QUORVEL_WINE_192DPI_DIR})
    set(timeout 120)
  else()
    message(FATAL_ERROR "unknown test need: ${need}")
  endif()
  set(fixture quorvel_${QUORVEL_TEST_PREFIX}${name})
  set(${out_fixture} ${fixture} PARENT_SCOPE)
  get_property(registered GLOBAL PROPERTY QUORVEL_FIXTURES_REGISTERED)
  if(fixture IN_LIST registered)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVEL_FIXTURES_REGISTERED ${fixture})
  set(test ${QUORVEL_TEST_PREFIX}testenv.${name})
  add_test(NAME ${test}.start COMMAND ${QUORVEL_TESTENV_SCRIPT} ${start})
  add_test(NAME ${test}.stop COMMAND ${QUORVEL_TESTENV_SCRIPT} ${stop})
  set_tests_properties(${test}.start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT ${timeout})
  set_tests_properties(${test}.stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 60)
  # A server's start and stop carry the labels of the tests that need it.
  _quorvel_labels_for("${need}" "" labels)
  set_tests_properties(${test}.start ${test}.stop PROPERTIES LABELS "${labels}")
endfunction()

# _quorvel_labels_for(<needs> <extra labels> <out>): the CTest labels of a
# test, from what it needs: x11, sound (PulseAudio, PipeWire, JACK: any sound
# server, started by the fixture or by the test itself), pipewire, jack,
# wine, root, package; and "unit" for a test that needs nothing and names no
# other label. A need not in this list is its own label. ctest -L unit runs
# the quick tests that need no server; cmake/check_test_labels.cmake, run as
# a test, finds any test left unlabelled.
function(_quorvel_labels_for needs extra out)
  set(labels ${extra})
  foreach(need ${needs})
    if(need MATCHES "^pipewire")
      list(APPEND labels sound pipewire)
    elseif(need MATCHES "^jack")
      list(APPEND labels sound jack)
    elseif(need MATCHES "^wine")
      list(APPEND labels wine)
    else()
      list(APPEND labels ${need})
    endif()
  endforeach()
  if(NOT labels)
    set(labels unit)
  endif()
  list(REMOVE_DUPLICATES labels)
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# The environment a client of the test servers needs.
set(QUORVEL_X11_ENV "DISPLAY=:${QUORVEL_TEST_DISPLAY}")
set(QUORVEL_SOUND_ENV
    "XDG_RUNTIME_DIR=${QUORVEL_TESTENV_DIR}/run"
    "PULSE_SERVER=unix:${QUORVEL_TESTENV_DIR}/run/pulse/native"
    "PULSE_CLIENTCONFIG=${QUORVEL_TESTENV_DIR}/client.conf"
    "QUORVEL_TESTENV_DIR=${QUORVEL_TESTENV_DIR}")

# PipeWire, reached through pipewire-pulse (ALSA's "default" then goes
# through the pulse plugin as with PulseAudio), or through PipeWire's own
# ALSA plugin.
set(QUORVEL_PIPEWIRE_PULSE_ENV
    "XDG_RUNTIME_DIR=${QUORVEL_TESTENV_DIR}/pipewire/run"
    "PULSE_SERVER=unix:${QUORVEL_TESTENV_DIR}/pipewire/run/pulse/native"
    "PULSE_CLIENTCONFIG=${QUORVEL_TESTENV_DIR}/pipewire/client.conf"
    "QUORVEL_TESTENV_DIR=${QUORVEL_TESTENV_DIR}")
set(QUORVEL_PIPEWIRE_ALSA_ENV ${QUORVEL_PIPEWIRE_PULSE_ENV}
    "ALSA_CONFIG_PATH=${QUORVEL_TESTENV_DIR}/pipewire/alsa.conf")

# JACK: the 48 kHz server is the default one of a test that needs `jack`;
# QUORVEL_JACK_SERVER_<rate> names each server the test needs. No client
# ever starts a server of its own.
set(QUORVEL_JACK_ENV "JACK_NO_START_SERVER=1" "JACK_DEFAULT_SERVER=${QUORVEL_JACK_SERVER_48000}"
    "QUORVEL_JACK_SERVER_48000=${QUORVEL_JACK_SERVER_48000}")
set(QUORVEL_JACK_44100_ENV "JACK_NO_START_SERVER=1" "QUORVEL_JACK_SERVER_44100=${QUORVEL_JACK_SERVER_44100}")

# Wine, in the build tree's private prefix (testenv.sh run-wine, the Windows
# build's emulator, sets the same and says why winedbg is left out). Wine's
# sound goes to the test sound server when the test also needs one (its
# XDG_RUNTIME_DIR), else to no server at all: then Wine's runtime folder is a
# private one. Wine's windows go to DISPLAY: combine with x11 for a test that
# opens windows.
set(QUORVEL_WINE_ENV
    "WINEPREFIX=${QUORVEL_WINE_DIR}/prefix"
    "HOME=${QUORVEL_WINE_DIR}/home"
    "WINEARCH=win64"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d"
    "QUORVEL_TESTENV_DIR=${QUORVEL_TESTENV_DIR}")
set(QUORVEL_WINE_RUNTIME_ENV "XDG_RUNTIME_DIR=${QUORVEL_WINE_DIR}/run")
# The same in the 192-dpi prefix.
set(QUORVEL_WINE_192DPI_ENV
    "WINEPREFIX=${QUORVEL_WINE_192DPI_DIR}/prefix"
    "HOME=${QUORVEL_WINE_192DPI_DIR}/home"
    "WINEARCH=win64"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d"
    "QUORVEL_TESTENV_DIR=${QUORVEL_TESTENV_DIR}")

# quorvel_use_servers(TESTS <test>... [NEEDS <need>...] [LABELS <label>...]):
# gives tests registered with add_test the servers they need and the
# environment that reaches them (DISPLAY; XDG_RUNTIME_DIR, PULSE_SERVER,
# PULSE_CLIENTCONFIG, QUORVEL_TESTENV_DIR; JACK_DEFAULT_SERVER and
# QUORVEL_JACK_SERVER_<rate>; WINEPREFIX and the rest of Wine's), plus
# QUORVEL_SOURCE_DIR and QUORVEL_BINARY_DIR, and labels them by what they
# need (_quorvel_labels_for). The servers: x11, sound, pipewire-pulse,
# pipewire-alsa, jack, jack-44100, wine, wine-192dpi. Needs without a server:
# root (the test changes the system, as root or through sudo) and package
# (it builds, installs or runs the packages a user installs). LABELS are
# added as they stand: a test that needs nothing but is not a quick unit test
# names its kind there (fuzz, lint), and a test that starts a server of its
# own names the server's label. In the Windows build every test runs under
# Wine, so there wine is always among the needs.
function(quorvel_use_servers)
  cmake_parse_arguments(arg "" "" "TESTS;NEEDS;LABELS" ${ARGN})
  set(needs ${arg_NEEDS})
  if(WIN32)
    list(APPEND needs wine)
  endif()
  list(REMOVE_DUPLICATES needs)
  _quorvel_labels_for("${needs}" "${arg_LABELS}" labels)
  set_tests_properties(${arg_TESTS} PROPERTIES LABELS "${labels}")
  set(fixtures "")
  set(env "QUORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QUORVEL_BINARY_DIR=${CMAKE_BINARY_DIR}")
  list(REMOVE_ITEM needs root package)
  foreach(need ${needs})
    _quorvel_fixture(${need} fixture)
    list(APPEND fixtures ${fixture})
    if(need STREQUAL "x11")
      list(APPEND env ${QUORVEL_X11_ENV})
    elseif(need STREQUAL "sound")
      list(APPEND env ${QUORVEL_SOUND_ENV})
    elseif(need STREQUAL "pipewire-pulse")
      list(APPEND env ${QUORVEL_PIPEWIRE_PULSE_ENV})
    elseif(need STREQUAL "pipewire-alsa")
      list(APPEND env ${QUORVEL_PIPEWIRE_ALSA_ENV})
    elseif(need STREQUAL "jack")
      list(APPEND env ${QUORVEL_JACK_ENV})
    elseif(need STREQUAL "jack-44100")
      list(APPEND env ${QUORVEL_JACK_44100_ENV})
    elseif(need STREQUAL "wine")
      list(APPEND env ${QUORVEL_WINE_ENV})
      if(NOT needs MATCHES "^(.*;)?(sound|pipewire-pulse|pipewire-alsa)(;.*)?$")
        list(APPEND env ${QUORVEL_WINE_RUNTIME_ENV})
      endif()
    elseif(need STREQUAL "wine-192dpi")
      list(APPEND env ${QUORVEL_WINE_192DPI_ENV})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES fixtures)
  set_tests_properties(${arg_TESTS} PROPERTIES ENVIRONMENT "${env}")
  if(fixtures)
    set_tests_properties(${arg_TESTS} PROPERTIES
      FIXTURES_REQUIRED "${fixtures}" RESOURCE_LOCK "${fixtures}")
  endif()
endfunction()

# Each CTest test runs its GoogleTest cases through a filter; a filter that
# matches no case (a case renamed or removed) would otherwise pass with no
# test run, so GoogleTest's line for that fails it.
set(QUORVEL_NO_TEST_RAN "Running 0 tests from 0 test suites")

# What a sanitizer prints when it finds a fault: a test whose program (or a
# program it runs) prints it fails, whatever its exit status.
set(QUORVEL_SANITIZER_REPORT "ERROR: AddressSanitizer" "ERROR: LeakSanitizer" "runtime error: "
    "WARNING: ThreadSanitizer")

# quorvel_gtest(<target> [NEEDS x11 sound] [LABELS ...] [TIMEOUT s]):
# registers each GoogleTest case of <target> with CTest (found in its
# sources at configure time), with the servers they need (quorvel_use_servers).
# A program whose tests need nothing is a unit test program: the sanitized
# build makes it too, and its cases run once more from there as
# sanitize.<target>.<Suite.Name>.
function(quorvel_gtest target)
  cmake_parse_arguments(arg "" "TIMEOUT" "NEEDS;LABELS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  gtest_add_tests(TARGET ${target} TEST_PREFIX "${QUORVEL_TEST_PREFIX}${target}." TEST_LIST tests)
  quorvel_use_servers(TESTS ${tests} NEEDS ${arg_NEEDS} LABELS ${arg_LABELS})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${arg_TIMEOUT}
                       FAIL_REGULAR_EXPRESSION "${QUORVEL_NO_TEST_RAN};${QUORVEL_SANITIZER_REPORT}")
  if(arg_NEEDS OR arg_LABELS OR NOT TARGET quorvel_unit_tests)
    return()
  endif()
  add_dependencies(quorvel_unit_tests ${target})
  if(NOT QUORVEL_SANITIZED_BUILD)
    return()
  endif()
  # The same program in the sanitized build, in the same place there; its
  # cases from the same sources.
  get_target_property(output_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT output_dir)
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH output_dir ${CMAKE_BINARY_DIR} ${output_dir})
  set(sanitized sanitized_${target})
  add_executable(${sanitized} IMPORTED)
  set_target_properties(${sanitized} PROPERTIES IMPORTED_LOCATION ${QUORVEL_SANITIZED_BUILD}/${output_dir}/${target})
  get_target_property(sources ${target} SOURCES)
  gtest_add_tests(TARGET ${sanitized} SOURCES ${sources} TEST_PREFIX "sanitize.${target}." SKIP_DEPENDENCY
                  TEST_LIST sanitized_tests)
  quorvel_use_servers(TESTS ${sanitized_tests} LABELS unit sanitize)
  set_property(TEST ${sanitized_tests} APPEND PROPERTY ENVIRONMENT
               "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:exitcode=86"
               "UBSAN_OPTIONS=print_stacktrace=1:exitcode=86"
               "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/lsan.supp:print_suppressions=0")
  set_tests_properties(${sanitized_tests} PROPERTIES TIMEOUT ${arg_TIMEOUT}
                       FAIL_REGULAR_EXPRESSION "${QUORVEL_NO_TEST_RAN};${QUORVEL_SANITIZER_REPORT}")
endfunction()

# quorvel_gtest_on(<target> AS <prefix> CASES <Suite.Name>... NEEDS ... [LABELS ...] [TIMEOUT s]):
# runs the named cases of <target> once more, as <prefix>.<Suite.Name>, on
# other servers (the same behaviour on another sound path, say).
function(quorvel_gtest_on target)
  cmake_parse_arguments(arg "" "AS;TIMEOUT" "CASES;NEEDS;LABELS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(tests "")
  foreach(case ${arg_CASES})
    set(name ${QUORVEL_TEST_PREFIX}${arg_AS}.${case})
    add_test(NAME ${name} COMMAND ${target} --gtest_filter=${case})
    list(APPEND tests ${name})
  endforeach()
  quorvel_use_servers(TESTS ${tests} NEEDS ${arg_NEEDS} LABELS ${arg_LABELS})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${arg_TIMEOUT}
                       FAIL_REGULAR_EXPRESSION "${QUORVEL_NO_TEST_RAN};${QUORVEL_SANITIZER_REPORT}")
endfunction()
