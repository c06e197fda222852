# The bindings exporter and its checks. Included at the end of CMakeLists.txt.

# The project folder as the program sees it: under Wine the Z: drive is the host's root.
function(morlinex_path_seen_by_program out path)
  if(MORLINEX_TARGET_WINDOWS)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

function(morlinex_add_exporter target project_dir)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/src/bin/export_bindings.cpp)
  target_link_libraries(${target} PRIVATE morlinex_lib)
  target_compile_options(${target} PRIVATE ${MORLINEX_WARNINGS})
  morlinex_path_seen_by_program(seen "${project_dir}")
  target_compile_definitions(${target} PRIVATE MORLINEX_PROJECT_DIR="${seen}")
endfunction()

# Writes ../src/bindings.ts beside this project folder: the front end's sources.
morlinex_add_exporter(export_bindings ${CMAKE_CURRENT_SOURCE_DIR})

if(MORLINEX_BUILD_TESTS)
  # The same program with its project folder inside the build tree, so that the checks
  # can take its output path away from it without touching the sources.
  set(MORLINEX_EXPORT_PROBE_DIR ${CMAKE_BINARY_DIR}/export-probe/backend)
  morlinex_add_exporter(export_bindings_probe ${MORLINEX_EXPORT_PROBE_DIR})

  get_filename_component(MORLINEX_REPO_DIR ${CMAKE_CURRENT_SOURCE_DIR}/.. ABSOLUTE)
  set(check ${MORLINEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/bindings/check_bindings.py)
  set(generated ${CMAKE_BINARY_DIR}/export-probe/src/bindings.ts)
  set(exporter_args --exporter $<TARGET_FILE:export_bindings_probe> --project-dir ${MORLINEX_EXPORT_PROBE_DIR})
  if(MORLINEX_TARGET_WINDOWS)
    list(APPEND exporter_args --wine ${WINE_PROGRAM})
  endif()

  add_test(NAME bindings.exporter COMMAND ${check} exporter ${exporter_args})
  add_test(NAME bindings.up_to_date
           COMMAND ${check} up-to-date --generated ${generated} --committed ${MORLINEX_REPO_DIR}/src/bindings.ts)
  add_test(NAME bindings.typescript
           COMMAND ${check} typescript --repo ${MORLINEX_REPO_DIR} --generated ${generated}
                   --shell ${CMAKE_CURRENT_SOURCE_DIR}/shell-api.d.ts
                   --cases ${CMAKE_CURRENT_SOURCE_DIR}/tests/bindings/typescript)
  set_tests_properties(bindings.exporter PROPERTIES FIXTURES_SETUP bindings_generated TIMEOUT 300)
  set_tests_properties(bindings.up_to_date bindings.typescript PROPERTIES FIXTURES_REQUIRED bindings_generated TIMEOUT 300)
  if(MORLINEX_TARGET_WINDOWS)
    set_tests_properties(bindings.exporter PROPERTIES RUN_SERIAL TRUE)
  endif()
endif()
