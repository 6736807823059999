# Run by cpack on the staged files before it packs them: Debian keeps manual pages and the
# changelog compressed with gzip -9n (no name or time stamp inside, so builds are reproducible).
file(GLOB_RECURSE uncompressed
  "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*.[1-9]"
  "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/*/changelog")
foreach(file IN LISTS uncompressed)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endforeach()
