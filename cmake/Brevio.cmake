# Folder libraries, tests and benchmarks of the project.
#
# Folders are layered: a folder may link only the folders before it in this
# list. A lower folder that must reach a higher one owns a small interface or
# hook that the higher folder (usually app) fills in.
set(BREVIO_LAYERS
  platform ui audio recording vault
  speech_whisper speech_parakeet speech_speakers
  brain panel screen team devices agent dictation meeting
  library settings onboarding app)

function(brevio_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
endfunction()

# Each test executable links most of the project, so with its debug
# information the test binaries alone take several gigabytes a build folder,
# and a machine that holds a few checkouts runs out of disk mid-run. Their
# symbol tables stay (backtraces still name functions); turn the option on
# to step through a test in a debugger. mold's --strip-debug drops the
# symbol table too, so under mold the debug sections are taken out after
# the link instead.
option(BREVIO_TEST_DEBUG_INFO "Keep debug information in test executables" OFF)
function(brevio_lean_test_binary target)
  if(NOT BREVIO_TEST_DEBUG_INFO)
    if(BREVIO_MOLD AND BREVIO_HAVE_MOLD)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
        VERBATIM)
    else()
      target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endif()
  endif()
  brevio_lean_test_code(${target})
endfunction()

# In a quick build the code that only test executables link is compiled
# without the debug information they strip anyway: writing it takes a
# quarter of such a compile.
function(brevio_lean_test_code target)
  if(BREVIO_QUICK_BUILD AND NOT BREVIO_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

# The precompiled headers of a quick build: the standard and Qt headers that
# most sources include, made once for all folder libraries and once for all
# test executables (with GoogleTest and QtPrinters.h) by a library of no code
# of its own, so that each is parsed once and a build folder holds two copies
# of about 150 MB instead of one for every target. A target reads them only
# where its flags match the library's: the same debug information and
# position-independent code and warnings (-Wpedantic takes a macro away),
# and no macro of its own that the headers test. Some of the libraries they
# link define _REENTRANT for their users, which the C library's headers test,
# so every reader defines it (it changes nothing where _GNU_SOURCE is).
function(brevio_reads_precompiled target headers)
  target_precompile_headers(${target} REUSE_FROM ${headers})
  target_compile_definitions(${target} PRIVATE _REENTRANT)
endfunction()
if(BREVIO_QUICK_BUILD)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/precompiled/Empty.cpp CONTENT "")
  add_library(brevio_library_headers STATIC ${CMAKE_BINARY_DIR}/precompiled/Empty.cpp)
  target_link_libraries(brevio_library_headers PRIVATE Qt6::Core QCoro6::Core)
  set_target_properties(brevio_library_headers PROPERTIES AUTOMOC OFF)
  target_compile_definitions(brevio_library_headers PRIVATE _REENTRANT)
  brevio_warnings(brevio_library_headers)
  target_precompile_headers(brevio_library_headers PRIVATE
    <QList> <QObject> <QString> <QStringList> <qcoro/qcorotask.h>
    <algorithm> <functional> <memory> <optional> <vector>)
endif()

# Every target that links brevio_test_support reads QtPrinters.h first; in a
# quick build it comes in the test executables' precompiled headers.
function(brevio_test_headers target)
  if(TARGET brevio_test_headers)
    brevio_reads_precompiled(${target} brevio_test_headers)
  endif()
endfunction()

# brevio_test_sources_parse_headers(<source>...)
# Test sources that parse their headers themselves: GCC 12 takes some string
# concatenations of the standard library for an overflow (-Warray-bounds)
# when its headers come precompiled. They still read QtPrinters.h first, as
# every other source of their executable does.
function(brevio_test_sources_parse_headers)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/tests/support/QtPrinters.h")
endfunction()

# brevio_runs_programs(<target> <program>...)
# <target> starts the named programs when it runs: each is built before
# <target> links, while <target>'s own sources compile beside them. A target
# dependency would hold every compile of <target> until the programs had
# linked, and those that link the whole app link last.
function(brevio_runs_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

function(_brevio_check_layers layer)
  list(FIND BREVIO_LAYERS ${layer} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "Unknown folder layer '${layer}'")
  endif()
  foreach(dep IN LISTS ARGN)
    list(FIND BREVIO_LAYERS ${dep} index)
    if(index EQUAL -1 OR NOT index LESS own)
      message(FATAL_ERROR "Folder '${layer}' may not depend on '${dep}': it is not below it")
    endif()
  endforeach()
endfunction()

# The sources beside the calling CMakeLists.txt and in the named rooms
# (subfolders that belong to this folder's library).
function(_brevio_folder_sources out)
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(room IN LISTS ARGN)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.h)
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS ${patterns})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# brevio_library(<layer> [ROOMS subfolder...] [DEPS folder...] [LIBS target...])
# Builds brevio_<layer> from every .cpp beside the calling CMakeLists.txt and in its rooms.
function(brevio_library layer)
  cmake_parse_arguments(ARG "" "" "ROOMS;DEPS;LIBS;SOURCES" ${ARGN})
  _brevio_check_layers(${layer} ${ARG_DEPS})
  _brevio_folder_sources(sources ${ARG_ROOMS})
  add_library(brevio_${layer} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(brevio_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps brevio_${dep})
  endforeach()
  target_link_libraries(brevio_${layer} PUBLIC ${deps} ${ARG_LIBS})
  brevio_warnings(brevio_${layer})
  if(BREVIO_QUICK_BUILD)
    brevio_reads_precompiled(brevio_${layer} brevio_library_headers)
  endif()
endfunction()

# How CTest schedules the cases. scripts/test gives CTest four slots for each
# processor this process may use, so a case's PROCESSORS count quarters of a
# core: a plain unit process, busy on one core while it runs, takes four; a
# case that mostly waits (on git, a server, an end-to-end world's timers and
# screen) fewer; a case on cores of its own (cmake/on-own-cores) four for
# each of them. A case reserves what it keeps busy, not a whole core for a
# world that keeps a third of one busy: with whole cores CTest filled every
# slot while most cores idled, and the run took as long as the slots
# reserved, not the processor time spent. Cases that hold much memory (a
# model's weights, an end-to-end world's app, X server and screen reading)
# also ask for it in MB, CTest's resource "memory", from the budget
# scripts/test writes to its resource file, so that however many waiting
# worlds the cores allow at once their memory stays within that budget.
# Every test says its PROCESSORS: a test without would take a quarter of a
# core and could oversubscribe the machine, so configuring fails on one.
set(BREVIO_SLOTS_PER_CORE 4)
# The memory budget CTest gives the cases that ask for memory, in MB, as the
# resource "memory": 60 % of the machine's, which scripts/test narrows before
# each run to what is free then. Written here too, so that a ctest run by
# hand in the build keeps the cases within the machine's memory.
cmake_host_system_information(RESULT BREVIO_MACHINE_MEMORY QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR BREVIO_TEST_MEMORY "${BREVIO_MACHINE_MEMORY} * 6 / 10")
if(BREVIO_TEST_MEMORY LESS 3500)
  set(BREVIO_TEST_MEMORY 3500)
endif()
set(CTEST_RESOURCE_SPEC_FILE "${CMAKE_BINARY_DIR}/test-memory.json")
if(NOT EXISTS "${CTEST_RESOURCE_SPEC_FILE}")
  file(WRITE "${CTEST_RESOURCE_SPEC_FILE}"
    "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"memory\": [{\"id\": \"all\", \"slots\": ${BREVIO_TEST_MEMORY}}]}]}\n")
endif()
# What a process holds at its peak, in MB (the sum of its processes'
# proportional set sizes, measured beside the others, with a margin): the
# large model's weights and a meeting's windows; Parakeet's; base's.
set(BREVIO_LARGE_MODEL_MEMORY 3000)
set(BREVIO_PARAKEET_MEMORY 2000)
set(BREVIO_BASE_MODEL_MEMORY 500)

# brevio_own_cores_properties(<out> <cores> <memory> [<slots>])
# The properties of a case that runs on <cores> processors of its own and
# holds up to <memory> MB. It takes a slot for each quarter of a core it
# keeps busy over its run: <slots>, for a case that keeps busy fewer cores
# than it runs on (an end-to-end world that decodes in bursts between its
# waits; a model's case whose decoding runs on one thread between the
# encoder's passes over all of them), or all its cores' slots. Such cases
# share their cores with each other (cmake/on-own-cores), each pool fitting
# what the other leaves free.
function(brevio_own_cores_properties out cores memory)
  math(EXPR slots "${cores} * ${BREVIO_SLOTS_PER_CORE}")
  if(ARGC GREATER 3)
    set(slots ${ARGV3})
  endif()
  set(${out} PROCESSORS ${slots} RESOURCE_GROUPS memory:${memory}
    ENVIRONMENT_MODIFICATION BREVIO_OWN_CORES=set:${cores} PARENT_SCOPE)
endfunction()

# The large model's cases run on four cores of their own and keep about
# three of them busy: their decoding steps, on one thread, take about as
# long as the encoder's passes over all four. The four the memory budget
# lets run at once then share hardly a core, where on five each two shared
# several and the longest case took twice its time.
set(BREVIO_LARGE_MODEL_CORES 4)
set(BREVIO_LARGE_MODEL_SLOTS 12)
# They may take three times their folder's limit: on a processor without
# bf16 matrix units they read on fp32, several times slower, and a busy
# machine stretches that again. The limit is there to end a case that hangs,
# not to judge how fast the machine is.
set(BREVIO_LARGE_MODEL_TIMEOUT_TIMES 3)

# brevio_large_model_properties(<out> <cores> <timeout>)
# The properties of a case of the large model on <cores> processors of its
# own, in a folder whose cases have <timeout> seconds.
function(brevio_large_model_properties out cores timeout)
  brevio_own_cores_properties(own ${cores} ${BREVIO_LARGE_MODEL_MEMORY} ${BREVIO_LARGE_MODEL_SLOTS})
  math(EXPR timeout "${timeout} * ${BREVIO_LARGE_MODEL_TIMEOUT_TIMES}")
  set(${out} ${own} TIMEOUT ${timeout} PARENT_SCOPE)
endfunction()

# _brevio_heavy_memory(<out> <folder> <name>): the MB a heavy case of
# test_<folder> holds: the large model's when its name says so, Parakeet's in
# Parakeet's folder, base's otherwise.
function(_brevio_heavy_memory out folder name)
  if(name MATCHES "${BREVIO_LARGE_MODEL_CASES}|OnLarge$")
    set(${out} ${BREVIO_LARGE_MODEL_MEMORY} PARENT_SCOPE)
  elseif(folder MATCHES "parakeet")
    set(${out} ${BREVIO_PARAKEET_MEMORY} PARENT_SCOPE)
  else()
    set(${out} ${BREVIO_BASE_MODEL_MEMORY} PARENT_SCOPE)
  endif()
endfunction()

# Fails the configuring of the current folder when one of its tests does not
# say how many quarters of a core it takes.
function(_brevio_check_scheduled)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} PROCESSORS slots)
    if(NOT slots)
      message(FATAL_ERROR "The test ${test} does not say how many quarters of a core it takes: set its PROCESSORS "
        "(four for a process busy on one core; cmake/Brevio.cmake says how cases are scheduled).")
    endif()
  endforeach()
endfunction()

# The cases that load large-v3-turbo, by how their names say so: a table
# row's "_on_large" or "/largeV3Turbo..." and a suite named "...OnLarge".
# Other names may hold "large" (LargePages, LargeDownload, "TooLarge") and
# run tiny models or none; they are not the large model's cost.
set(BREVIO_LARGE_MODEL_CASES "_on_large$|/largeV3Turbo|OnLarge[.]")

# brevio_test(<folder> [DEPS folder...] [LIBS target...] [ENV VAR=value...]
#             [AS_ORDINARY_USER gtest-filter] [BF16_WITHOUT_UNITS gtest-filter]
#             [ATTENTION_ON_OPENBLAS gtest-filter]
#             [HEAVY case-regex [HEAVY_CORES n]] [ONE_PROCESS suite...]
#             [ROWS_ON_ONE_LOAD rows gtest-pattern...] [SLOTS quarters])
# One test executable per tests folder, built from every *.cpp in it, with the
# shared test main. Each test case becomes its own CTest test; with
# AS_ORDINARY_USER each case the filter picks also a second one,
# AsUser.<case>, run as nobody; with BF16_WITHOUT_UNITS a second one,
# Bf16WithoutUnits.<case>, whose process holds oneDNN below its kernels for
# bf16 matrix units, so that the bf16 path's own code also runs as it does
# on a processor without them; with ATTENTION_ON_OPENBLAS another,
# AttentionOnOpenBlas.<case>, whose process runs self-attention's products
# on OpenBLAS where this machine would take oneDNN's AVX-512 kernels, as a
# processor without AVX-512 runs them. The cases of each ONE_PROCESS suite, which
# judge one costly reading that the suite makes once (or read on one costly
# load of a model that the suite keeps), run together as one
# CTest test, <suite>.EveryCaseOnOneReading: one process each would make the
# reading again for every case. The rows of the tables that ROWS_ON_ONE_LOAD's
# patterns pick, whose fixture keeps the model it loaded from row to row,
# run a few to a process (at most `rows`, a table's runs of equal size), as
# the CTest test <table>/<row>,<row>,...: one process a row would load the
# model again for every row, and one for the whole table would take as long
# as all its rows, which a busy machine stretches past any limit. A row's
# own name given to ctest -R picks the run that holds it. SLOTS is the
# quarters of a core each case takes that is not heavy (four unless said).
function(brevio_test folder)
  cmake_parse_arguments(ARG "" "TIMEOUT;AS_ORDINARY_USER;BF16_WITHOUT_UNITS;ATTENTION_ON_OPENBLAS;HEAVY;HEAVY_CORES;SLOTS" "DEPS;LIBS;ENV;SOURCES;ONE_PROCESS;ROWS_ON_ONE_LOAD" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(name test_${folder})
  add_executable(${name} ${sources} ${ARG_SOURCES})
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps brevio_${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE brevio_test_support brevio_forked_children ${deps} ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  brevio_warnings(${name})
  brevio_lean_test_binary(${name})
  brevio_test_headers(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_SLOTS)
    set(ARG_SLOTS ${BREVIO_SLOTS_PER_CORE})
  endif()
  get_property(checked DIRECTORY PROPERTY BREVIO_SCHEDULE_CHECKED)
  if(NOT checked)
    set_property(DIRECTORY PROPERTY BREVIO_SCHEDULE_CHECKED ON)
    cmake_language(DEFER CALL _brevio_check_scheduled)
  endif()
  # A build whose code runs several times slower (a sanitizer's) gives each
  # case as many times longer.
  if(BREVIO_TEST_TIMEOUT_FACTOR GREATER 1)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${BREVIO_TEST_TIMEOUT_FACTOR}")
  endif()
  if(DEFINED ARG_HEAVY)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/on-own-cores")
  endif()
  set(shared_suites)
  foreach(suite IN LISTS ARG_ONE_PROCESS)
    list(APPEND shared_suites "${suite}.*")
  endforeach()
  set(rows_per_load)
  set(rows_patterns)
  if(ARG_ROWS_ON_ONE_LOAD)
    list(POP_FRONT ARG_ROWS_ON_ONE_LOAD rows_per_load)
    set(rows_patterns ${ARG_ROWS_ON_ONE_LOAD})
    list(APPEND shared_suites ${rows_patterns})
  endif()
  list(JOIN shared_suites ":" shared_suites)
  set(apart_filter)
  if(shared_suites)
    set(apart_filter TEST_FILTER "-${shared_suites}")
  endif()
  # Parameterised cases are named by their index: printed values hold raw
  # bytes and pointers, which make names unreadable and unstable.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${apart_filter}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${folder} PROCESSORS ${ARG_SLOTS}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
  foreach(suite IN LISTS ARG_ONE_PROCESS)
    add_test(NAME ${suite}.EveryCaseOnOneReading COMMAND ${name} --gtest_filter=${suite}.*)
    set_tests_properties(${suite}.EveryCaseOnOneReading PROPERTIES
      TIMEOUT ${ARG_TIMEOUT} LABELS ${folder} PROCESSORS ${ARG_SLOTS}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
    # On as many cores of its own as one heavy case of the suite's model.
    if(DEFINED ARG_HEAVY AND suite MATCHES "${ARG_HEAVY}|OnLarge$")
      set(cores 2)
      set(cost 200)
      if(ARG_HEAVY_CORES)
        set(cores ${ARG_HEAVY_CORES})
      endif()
      _brevio_heavy_memory(memory ${folder} ${suite})
      brevio_own_cores_properties(own ${cores} ${memory})
      if(suite MATCHES "OnLarge$")
        set(cost 300)
        brevio_large_model_properties(own ${BREVIO_LARGE_MODEL_CORES} ${ARG_TIMEOUT})
      endif()
      set_tests_properties(${suite}.EveryCaseOnOneReading PROPERTIES COST ${cost} ${own})
    endif()
  endforeach()
  if(rows_patterns)
    _brevio_rows_on_one_load(${name} ${folder} ${rows_per_load} "${rows_patterns}" ${ARG_TIMEOUT} "${ARG_ENV}" "${ARG_HEAVY}" "${ARG_HEAVY_CORES}" ${ARG_SLOTS})
  endif()
  # A desktop user is not root: where file modes count, the same tests run
  # again from a process that gave up root before its first test.
  if(ARG_AS_ORDINARY_USER)
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX AsUser.
      TEST_FILTER "${ARG_AS_ORDINARY_USER}"
      EXTRA_ARGS --as-ordinary-user
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${folder} PROCESSORS ${ARG_SLOTS}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
  endif()
  if(ARG_BF16_WITHOUT_UNITS)
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX Bf16WithoutUnits.
      TEST_FILTER "${ARG_BF16_WITHOUT_UNITS}"
      EXTRA_ARGS --bf16-without-matrix-units
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${folder} PROCESSORS ${ARG_SLOTS}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
  endif()
  if(ARG_ATTENTION_ON_OPENBLAS)
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX AttentionOnOpenBlas.
      TEST_FILTER "${ARG_ATTENTION_ON_OPENBLAS}"
      EXTRA_ARGS --self-attention-on-openblas
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${folder} PROCESSORS ${ARG_SLOTS}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
  endif()
  if(DEFINED ARG_HEAVY)
    if(NOT ARG_HEAVY_CORES)
      set(ARG_HEAVY_CORES 2)
    endif()
    brevio_heavy_tests(${folder} "${ARG_HEAVY}" ${ARG_HEAVY_CORES} ${ARG_TIMEOUT})
  endif()
  # For the folder's own properties of cases, set after this call.
  set(BREVIO_FOLDER_TIMEOUT ${ARG_TIMEOUT} PARENT_SCOPE)
endfunction()

# brevio_heavy_tests(<folder> <regex> <cores> <timeout>), through
# brevio_test(... HEAVY <regex> [HEAVY_CORES <cores>])
# The cases of test_<folder> whose names match <regex> run the real
# recognizer. Each runs on cores of its own (cmake/on-own-cores): four for
# the large model's cases, of which CTest counts the three they keep busy,
# and which hold up to 3 GB each, so that the memory budget lets no more than
# four run at once on a 24 GiB machine (more of them at once fight over the
# memory's read rate and take longer in all); <cores> (two unless the folder
# says) for the others, past which a case's added cores shorten it less than
# they hold the other tests back (bench/README.md), each counted as that
# many of CTest's slots.
# Cases that each took a thread on every core would oversubscribe the
# machine: their threads would wait for the cores the others hold, and the
# end-to-end tests' panels' animations beside them would starve. Their cost
# starts them first in a fresh build, where CTest has timed no test yet, the
# large model's before the others: a case that needs several slots at once
# waits while single-slot tests keep taking each slot that frees, and started
# last it would run on alone at the end.
# brevio_test names the wrapper before it lists the cases.
function(brevio_heavy_tests folder regex cores timeout)
  _brevio_heavy_memory(memory ${folder} "")
  brevio_own_cores_properties(own ${cores} ${memory})
  brevio_case_properties(test_${folder} "${regex}" COST 200 ${own})
  # Every case of the large model is among the heavy ones.
  brevio_large_model_properties(own ${BREVIO_LARGE_MODEL_CORES} ${timeout})
  brevio_case_properties(test_${folder} "${BREVIO_LARGE_MODEL_CASES}" COST 300 ${own})
endfunction()

# The CTest tests of ROWS_ON_ONE_LOAD (cmake/RowsOnOneLoad.cmake), with the
# properties of the cases they hold: a run of the large model's rows counts
# as the large model's case, one of heavy rows as a heavy case.
function(_brevio_rows_on_one_load target folder rows patterns timeout env heavy heavy_cores slots)
  list(JOIN patterns ":" filter)
  string(MD5 key "${rows};${filter};${timeout};${env};${heavy};${heavy_cores};${slots}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_rows_${key}.cmake")
  set(emulator "")
  set(heavy_properties "")
  if(NOT heavy STREQUAL "")
    set(emulator "${PROJECT_SOURCE_DIR}/cmake/on-own-cores")
    if(heavy_cores STREQUAL "")
      set(heavy_cores 2)
    endif()
    _brevio_heavy_memory(memory ${folder} "")
    brevio_own_cores_properties(own ${heavy_cores} ${memory})
    list(JOIN own " " own)
    set(heavy_properties "COST 200 ${own}")
  endif()
  brevio_large_model_properties(large ${BREVIO_LARGE_MODEL_CORES} ${timeout})
  list(JOIN large " " large)
  file(GENERATE OUTPUT "${script}" CONTENT "set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(EMULATOR [==[${emulator}]==])
set(FILTER [==[${filter}]==])
set(ROWS ${rows})
set(GROUPS_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_rows_${key}_tests.cmake]==])
set(PROPERTIES [==[WORKING_DIRECTORY [===[${CMAKE_CURRENT_BINARY_DIR}]===] TIMEOUT ${timeout} LABELS ${folder} PROCESSORS ${slots} ENVIRONMENT [===[QT_QPA_PLATFORM=offscreen;${env}]===]]==])
set(HEAVY [==[${heavy}]==])
set(HEAVY_PROPERTIES [==[${heavy_properties}]==])
set(LARGE [==[${BREVIO_LARGE_MODEL_CASES}]==])
set(LARGE_PROPERTIES [==[COST 300 ${large}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/RowsOnOneLoad.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# brevio_case_properties(<target> <regex> <property> <value> ...)
# Sets the properties on the cases that gtest_discover_tests listed for
# <target> whose names match <regex>. The cases are known only once CTest
# has listed them, so the properties are set by a script CTest reads after
# the listing; of two scripts setting one property, the later one's holds.
# CTest adds a list property's value to the one set before, where CMake
# replaces it: a case given two RESOURCE_GROUPS would need both at once. So
# a case's RESOURCE_GROUPS are kept, the later over the earlier, and set
# once by a script CTest reads after every other of the folder's.
function(brevio_case_properties target regex)
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake")
  string(MD5 key "${regex};${ARGN}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases_${key}.cmake")
  set(properties ${ARGN})
  set(resources "")
  list(FIND properties RESOURCE_GROUPS at)
  if(at GREATER -1)
    math(EXPR value_at "${at} + 1")
    list(GET properties ${value_at} resources)
    list(REMOVE_AT properties ${at} ${value_at})
  endif()
  set(apply "")
  if(properties)
    list(JOIN properties " " properties)
    string(APPEND apply "        set_tests_properties(\"\${case}\" PROPERTIES ${properties})\n")
  endif()
  if(NOT resources STREQUAL "")
    string(APPEND apply "        set(\"BREVIO_RESOURCES_\${case}\" \"${resources}\")\n"
      "        list(APPEND BREVIO_RESOURCE_CASES \"\${case}\")\n")
    get_property(deferred DIRECTORY PROPERTY BREVIO_RESOURCES_DEFERRED)
    if(NOT deferred)
      set_property(DIRECTORY PROPERTY BREVIO_RESOURCES_DEFERRED ON)
      cmake_language(DEFER CALL _brevio_set_case_resources)
    endif()
  endif()
  file(WRITE "${script}" "
if(EXISTS \"${listing}\")
  file(STRINGS \"${listing}\" lines REGEX \"^add_test\\\\(\")
  foreach(line IN LISTS lines)
    if(line MATCHES \"^add_test\\\\( *\\\\[=*\\\\[([^]]*)\\\\]\")
      set(case \"\${CMAKE_MATCH_1}\")
      if(case MATCHES \"${regex}\")
${apply}      endif()
    endif()
  endforeach()
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Sets each case's RESOURCE_GROUPS that brevio_case_properties kept, once.
# CTest reads every folder's scripts in one scope, so the kept values are
# dropped once set, lest the next folder's script set them again.
function(_brevio_set_case_resources)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/brevio_case_resources.cmake")
  file(WRITE "${script}" "
list(REMOVE_DUPLICATES BREVIO_RESOURCE_CASES)
foreach(case IN LISTS BREVIO_RESOURCE_CASES)
  set_tests_properties(\"\${case}\" PROPERTIES RESOURCE_GROUPS \"\${BREVIO_RESOURCES_\${case}}\")
  unset(\"BREVIO_RESOURCES_\${case}\")
endforeach()
unset(BREVIO_RESOURCE_CASES)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# brevio_benchmark(<name> SOURCES file... [DEPS folder...] [LIBS target...])
function(brevio_benchmark name)
  # QT_MAIN: the shared entry point that runs the benchmarks inside a QCoreApplication.
  cmake_parse_arguments(ARG "QT_MAIN" "" "DEPS;LIBS;SOURCES" ${ARGN})
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps brevio_${dep})
  endforeach()
  add_executable(bench_${name} ${ARG_SOURCES})
  if(ARG_QT_MAIN)
    target_sources(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/QtBenchmarkMain.cpp)
    target_link_libraries(bench_${name} PRIVATE Qt6::Core)
  endif()
  target_link_libraries(bench_${name} PRIVATE ${deps} ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  brevio_warnings(bench_${name})
endfunction()
