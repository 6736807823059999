# Run by cpack on the staged files before it packs them: Debian keeps manual pages and the
# changelog compressed with gzip -9n (no name or time stamp inside, so builds are reproducible),
# and its binaries without the compilers' .comment notes, which `strip` leaves in place.
file(GLOB_RECURSE uncompressed
  "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*.[1-9]"
  "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/*/changelog")
foreach(file IN LISTS uncompressed)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endforeach()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/usr/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND objcopy --remove-section=.comment "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${file}")
  endif()
endforeach()
