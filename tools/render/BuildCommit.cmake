# The short hash of the commit a source folder is checked out at, or "unknown" outside a git
# checkout (a source archive) or without git. Included by the render tool's CMakeLists.txt; run as
# a script (cmake -DOLVENMARK_COMMIT_OF=FOLDER -P BuildCommit.cmake) it prints the answer for FOLDER,
# which is how the tool's tests check the answer outside a checkout.
function(olvenmark_build_commit folder result)
  set(commit "unknown")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --short HEAD
        WORKING_DIRECTORY "${folder}"
        OUTPUT_VARIABLE hash
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status
        ERROR_QUIET)
    if(status EQUAL 0 AND hash MATCHES "^[0-9a-f]+$")
      set(commit "${hash}")
    endif()
  endif()
  set(${result} "${commit}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OLVENMARK_COMMIT_OF)
  olvenmark_build_commit("${OLVENMARK_COMMIT_OF}" commit)
  message("${commit}")
endif()
