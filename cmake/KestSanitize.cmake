# Sanitizer and fuzzing builds. Each option instruments every target of its
# build; scripts/sanitize.sh and scripts/fuzz.sh configure them in their own
# build folders, never in ./build.
option(KEST_SANITIZE_ADDRESS_UB "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KEST_SANITIZE_THREAD "Build the worker and its tests with ThreadSanitizer (clang 14, libomp)" OFF)
option(KEST_FUZZ "Build the fuzz targets with libFuzzer (clang 14)" OFF)

# The thread and fuzz builds compile only what the worker and the fuzz
# targets link: no VTK, no Python, no benchmarks.
set(KEST_REDUCED_BUILD OFF)

set(_kest_sanitizer_options 0)
foreach(opt KEST_SANITIZE_ADDRESS_UB KEST_SANITIZE_THREAD KEST_FUZZ)
  if(${opt})
    math(EXPR _kest_sanitizer_options "${_kest_sanitizer_options} + 1")
  endif()
endforeach()
if(_kest_sanitizer_options GREATER 1)
  message(FATAL_ERROR "KEST_SANITIZE_ADDRESS_UB, KEST_SANITIZE_THREAD and KEST_FUZZ exclude each other: "
                      "configure each in its own build folder")
endif()

if(KEST_SANITIZE_ADDRESS_UB)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    message(FATAL_ERROR "KEST_SANITIZE_ADDRESS_UB needs g++ 12 or clang 14, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(KEST_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -g -O1)
  add_compile_options(${KEST_SANITIZER_FLAGS})
  # Also what a program built against the installed libraries must link with.
  set(KEST_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
  add_link_options(${KEST_SANITIZER_LINK_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With the vptr check unrecoverable, g++ nulls an object's vptr at the end
    # of its destructor. Boost.Python 1.74 reads a destroyed instance holder's
    # vptr (a dynamic_cast after the destructor) when it frees a Python
    # object, so every holder destructor instantiated in our modules would
    # crash it. Recoverable there, the check still stops at its first report
    # (UBSAN_OPTIONS=halt_on_error=1).
    set(KEST_BOOST_PYTHON_COMPILE_OPTIONS -fsanitize-recover=vptr)
  endif()
endif()

if(KEST_SANITIZE_THREAD)
  # libgomp synchronises its barriers with futexes ThreadSanitizer cannot see,
  # so every OpenMP region would look like a race; libomp's Archer tool tells
  # ThreadSanitizer about them, and only clang builds against libomp.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KEST_SANITIZE_THREAD needs clang 14 (CXX=clang++-14): with g++ OpenMP runs on "
                        "libgomp, whose barriers ThreadSanitizer cannot see, so every parallel loop "
                        "would be reported as a race")
  endif()
  set(KEST_REDUCED_BUILD ON)
  add_compile_options(-fsanitize=thread -g -O1)
  add_link_options(-fsanitize=thread)
endif()

if(KEST_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KEST_FUZZ needs clang 14 (CXX=clang++-14): libFuzzer ships only with clang")
  endif()
  set(KEST_REDUCED_BUILD ON)
  # The project code is instrumented for coverage; only the shims link the
  # fuzzer's main (tests/fuzz).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Instrumented code runs slower: explicit test time limits grow by this
# factor (scripts/sanitize.sh scales ctest's default limit alike).
set(KEST_TEST_TIMEOUT_SCALE 1)
if(KEST_SANITIZE_ADDRESS_UB)
  set(KEST_TEST_TIMEOUT_SCALE 3)
elseif(KEST_SANITIZE_THREAD)
  set(KEST_TEST_TIMEOUT_SCALE 10)
endif()

# Called once at the end of the top-level file, when every test exists.
function(kest_scale_test_timeouts dir)
  if(KEST_TEST_TIMEOUT_SCALE EQUAL 1)
    return()
  endif()
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      math(EXPR timeout "${timeout} * ${KEST_TEST_TIMEOUT_SCALE}")
      set_tests_properties(${test} DIRECTORY ${dir} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kest_scale_test_timeouts(${sub})
  endforeach()
endfunction()
