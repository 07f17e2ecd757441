# Read by CTest (through a small file brevio_test writes for each test
# executable that names ROWS_ON_ONE_LOAD): lists the table rows the filter
# picks, splits each table's rows into runs of at most ROWS, and adds one
# CTest test for each run, whose process loads the model once and reads every
# row of the run on it. The listing is made again only when the executable
# or this script changed.
#
# Variables set by the including file: EXECUTABLE, EMULATOR (the command
# before it, if any), FILTER (a gtest filter), ROWS, GROUPS_FILE, PROPERTIES
# (the text of set_tests_properties' property-value pairs), and for a test
# executable of heavy cases HEAVY (the cases' regex), HEAVY_PROPERTIES,
# LARGE (the large model's cases' regex) and LARGE_PROPERTIES, added to a
# run whose name matches them.

function(_brevio_rows_listing out)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${FILTER}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    set(${out} "NOT_LISTED" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases)
  set(suite)
  foreach(line IN LISTS lines)
    # A parameterised case's line ends with its value after a '#'.
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" name)
    if(name STREQUAL "" OR name MATCHES "^DISABLED_|/DISABLED_")
      continue()
    endif()
    if(line MATCHES "^ ")
      list(APPEND cases "${suite}${name}")
    else()
      set(suite "${name}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

function(_brevio_write_rows_groups)
  _brevio_rows_listing(cases)
  # Rows that could not be listed fail the run, as a case that could not run
  # does, and are listed again the next time.
  if(cases STREQUAL "NOT_LISTED")
    get_filename_component(target "${EXECUTABLE}" NAME)
    file(REMOVE "${GROUPS_FILE}")
    add_test("${target}_ROWS_NOT_LISTED" "${target}_ROWS_NOT_LISTED")
    set_tests_properties("${target}_ROWS_NOT_LISTED" PROPERTIES PROCESSORS 4)
    return()
  endif()
  # The tables in the order listed, and the rows of each: a row's table is
  # its name up to its last '/'.
  set(tables)
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "/[^/]*$" "" table "${case}")
    string(MD5 key "${table}")
    if(NOT DEFINED rows_${key})
      list(APPEND tables "${table}")
      set(rows_${key})
    endif()
    list(APPEND rows_${key} "${case}")
  endforeach()
  set(content "")
  set(emulator "")
  if(EMULATOR)
    set(emulator "[==[${EMULATOR}]==]")
  endif()
  foreach(table IN LISTS tables)
    string(MD5 key "${table}")
    list(LENGTH rows_${key} count)
    # Runs of equal size, as few as ROWS allows.
    math(EXPR runs "(${count} + ${ROWS} - 1) / ${ROWS}")
    set(first 0)
    foreach(run RANGE 1 ${runs})
      math(EXPR size "(${count} - ${first}) / (${runs} - ${run} + 1)")
      list(SUBLIST rows_${key} ${first} ${size} run_rows)
      math(EXPR first "${first} + ${size}")
      # Named by its table and its rows' own names, so that a row's name
      # given to ctest -R picks the run that holds it.
      set(names)
      foreach(row IN LISTS run_rows)
        string(REGEX REPLACE "^.*/" "" own "${row}")
        list(APPEND names "${own}")
      endforeach()
      list(JOIN names "," names)
      list(JOIN run_rows ":" filter)
      set(test "${table}/${names}")
      set(properties "${PROPERTIES}")
      if(LARGE AND test MATCHES "${LARGE}")
        string(APPEND properties " ${LARGE_PROPERTIES}")
      elseif(HEAVY AND test MATCHES "${HEAVY}")
        string(APPEND properties " ${HEAVY_PROPERTIES}")
      endif()
      string(APPEND content
        "add_test([==[${test}]==] ${emulator} [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES ${properties})\n")
    endforeach()
  endforeach()
  file(WRITE "${GROUPS_FILE}" "${content}")
endfunction()

if(EXISTS "${EXECUTABLE}")
  if(NOT EXISTS "${GROUPS_FILE}" OR NOT "${GROUPS_FILE}" IS_NEWER_THAN "${EXECUTABLE}"
     OR NOT "${GROUPS_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    _brevio_write_rows_groups()
  endif()
  if(EXISTS "${GROUPS_FILE}")
    include("${GROUPS_FILE}")
  endif()
endif()
