# Builds one manual page: SOURCE (scdoc) with @PROJECT_VERSION@ filled in, into PAGE
# (roff) and PAGE.gz, compressed without a time stamp so that builds are reproducible.
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DPAGE=out/x.1 -DPROJECT_VERSION=... -P build_page.cmake
configure_file(${SOURCE} ${PAGE}.scd @ONLY)
execute_process(COMMAND ${SCDOC} INPUT_FILE ${PAGE}.scd OUTPUT_FILE ${PAGE}
  ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${error}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${PAGE} OUTPUT_FILE ${PAGE}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
