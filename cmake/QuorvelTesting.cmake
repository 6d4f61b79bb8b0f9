# Real servers for the tests that need them: an X server with a window
# manager (Xvfb + openbox) and a sound server (PulseAudio with a null sink
# whose monitor is the default source). CTest starts each once per run, as a
# fixture, before the first test that needs it and stops it after the last.

# A display number of this build tree's own, so that two build trees can run
# their tests at the same time.
string(MD5 _quorvel_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_quorvel_dir_hash}" 0 2 _quorvel_hex)
math(EXPR _quorvel_display "0x${_quorvel_hex} % 200 + 20")
set(QUORVEL_TEST_DISPLAY ${_quorvel_display} CACHE STRING "X display number of the test X server")
set(QUORVEL_TESTENV_DIR ${CMAKE_BINARY_DIR}/testenv)
set(QUORVEL_TESTENV_SCRIPT ${CMAKE_SOURCE_DIR}/tests/env/testenv.sh)

add_test(NAME testenv.x11.start
         COMMAND ${QUORVEL_TESTENV_SCRIPT} start-x ${QUORVEL_TESTENV_DIR} ${QUORVEL_TEST_DISPLAY})
add_test(NAME testenv.x11.stop
         COMMAND ${QUORVEL_TESTENV_SCRIPT} stop-x ${QUORVEL_TESTENV_DIR})
set_tests_properties(testenv.x11.start PROPERTIES FIXTURES_SETUP quorvel_x11 TIMEOUT 60)
set_tests_properties(testenv.x11.stop PROPERTIES FIXTURES_CLEANUP quorvel_x11 TIMEOUT 60)

add_test(NAME testenv.sound.start
         COMMAND ${QUORVEL_TESTENV_SCRIPT} start-sound ${QUORVEL_TESTENV_DIR})
add_test(NAME testenv.sound.stop
         COMMAND ${QUORVEL_TESTENV_SCRIPT} stop-sound ${QUORVEL_TESTENV_DIR})
set_tests_properties(testenv.sound.start PROPERTIES FIXTURES_SETUP quorvel_sound TIMEOUT 60)
set_tests_properties(testenv.sound.stop PROPERTIES FIXTURES_CLEANUP quorvel_sound TIMEOUT 60)

add_test(NAME testenv.pipewire.start
         COMMAND ${QUORVEL_TESTENV_SCRIPT} start-pipewire ${QUORVEL_TESTENV_DIR}/pipewire)
add_test(NAME testenv.pipewire.stop
         COMMAND ${QUORVEL_TESTENV_SCRIPT} stop-pipewire ${QUORVEL_TESTENV_DIR}/pipewire)
set_tests_properties(testenv.pipewire.start PROPERTIES FIXTURES_SETUP quorvel_pipewire TIMEOUT 120)
set_tests_properties(testenv.pipewire.stop PROPERTIES FIXTURES_CLEANUP quorvel_pipewire TIMEOUT 60)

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

# quorvel_use_servers(TESTS <test>... NEEDS x11|sound|pipewire-pulse|pipewire-alsa...): gives tests
# registered with add_test the servers they need and the environment that
# reaches them (DISPLAY; XDG_RUNTIME_DIR, PULSE_SERVER, PULSE_CLIENTCONFIG,
# QUORVEL_TESTENV_DIR), plus QUORVEL_SOURCE_DIR and QUORVEL_BINARY_DIR.
function(quorvel_use_servers)
  cmake_parse_arguments(arg "" "" "TESTS;NEEDS" ${ARGN})
  set(fixtures "")
  set(env "QUORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QUORVEL_BINARY_DIR=${CMAKE_BINARY_DIR}")
  foreach(need ${arg_NEEDS})
    if(need STREQUAL "x11")
      list(APPEND fixtures quorvel_x11)
      list(APPEND env ${QUORVEL_X11_ENV})
    elseif(need STREQUAL "sound")
      list(APPEND fixtures quorvel_sound)
      list(APPEND env ${QUORVEL_SOUND_ENV})
    elseif(need STREQUAL "pipewire-pulse")
      list(APPEND fixtures quorvel_pipewire)
      list(APPEND env ${QUORVEL_PIPEWIRE_PULSE_ENV})
    elseif(need STREQUAL "pipewire-alsa")
      list(APPEND fixtures quorvel_pipewire)
      list(APPEND env ${QUORVEL_PIPEWIRE_ALSA_ENV})
    else()
      message(FATAL_ERROR "unknown test need: ${need}")
    endif()
  endforeach()
  set_tests_properties(${arg_TESTS} PROPERTIES ENVIRONMENT "${env}")
  if(fixtures)
    set_tests_properties(${arg_TESTS} PROPERTIES
      FIXTURES_REQUIRED "${fixtures}" RESOURCE_LOCK "${fixtures}")
  endif()
endfunction()

# quorvel_gtest(<target> [NEEDS x11 sound] [TIMEOUT s]): registers each
# GoogleTest case of <target> with CTest (found in its sources at configure
# time), with the servers they need.
function(quorvel_gtest target)
  cmake_parse_arguments(arg "" "TIMEOUT" "NEEDS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  gtest_add_tests(TARGET ${target} TEST_PREFIX "${target}." TEST_LIST tests)
  quorvel_use_servers(TESTS ${tests} NEEDS ${arg_NEEDS})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()

# quorvel_gtest_on(<target> AS <prefix> CASES <Suite.Name>... NEEDS ... [TIMEOUT s]):
# runs the named cases of <target> once more, as <prefix>.<Suite.Name>, on
# other servers (the same behaviour on another sound path, say).
function(quorvel_gtest_on target)
  cmake_parse_arguments(arg "" "AS;TIMEOUT" "CASES;NEEDS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(tests "")
  foreach(case ${arg_CASES})
    add_test(NAME ${arg_AS}.${case} COMMAND ${target} --gtest_filter=${case})
    list(APPEND tests ${arg_AS}.${case})
  endforeach()
  quorvel_use_servers(TESTS ${tests} NEEDS ${arg_NEEDS})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()
