# Our own sources build with full warnings; JUCE's module sources compiled into the same targets
# keep JUCE's own flags.
function(olvenmark_project_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endfunction()

# JUCE modules are interface libraries whose sources compile into every target that links them.
# A target that has compiled them privately re-exports only their include paths and definitions,
# so that executables linking it (tests, tools) reuse the compiled modules instead of building
# JUCE again.
function(olvenmark_export_juce_usage target)
  set_target_properties(${target} PROPERTIES
      POSITION_INDEPENDENT_CODE TRUE
      VISIBILITY_INLINES_HIDDEN TRUE
      C_VISIBILITY_PRESET hidden
      CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  # Which plug-in format a translation unit builds is each wrapper target's own business: passing the
  # shared code's JucePlugin_Build_* flags on would compile every format's wrapper into each bundle.
  target_compile_definitions(${target} INTERFACE
      $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)
endfunction()

# A GoogleTest executable from every .cpp in one folder of tests/ and its sub-folders, linking the plug-in's shared code.
# SERIAL <gtest filter>: those tests run with no other test beside them (ctest's RUN_SERIAL).
function(olvenmark_add_test_suite name folder)
  cmake_parse_arguments(PARSE_ARGV 2 suite "" "SERIAL" "")
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT suite_sources)
    return()
  endif()
  # Each executable carries the one definition of the allocation counter (common/AllocationCounter.h).
  add_executable(${name} ${suite_sources} "${CMAKE_CURRENT_SOURCE_DIR}/common/AllocationCounter.cpp"
                         ${suite_UNPARSED_ARGUMENTS})
  olvenmark_project_warnings(${suite_sources})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE OlvenmarkChannelStrip olvenmark_support GTest::gtest GTest::gtest_main)
  if(suite_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_FILTER "-${suite_SERIAL}" PROPERTIES LABELS ${folder})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_FILTER "${suite_SERIAL}" PROPERTIES LABELS ${folder} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS ${folder})
  endif()
endfunction()
