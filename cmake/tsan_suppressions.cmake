# ThreadSanitizer builds read their suppressions (cmake/tsan.supp) from the program itself:
# the runtime asks the program's __tsan_default_suppressions() for them. A file named in
# TSAN_OPTIONS would have to be readable by every process a test starts, and a copy started as
# another user from a clone in a private folder (mktemp -d makes it mode 700) cannot read it;
# the runtime then ends that copy before main.

# korvath_embed_tsan_suppressions(): gives every executable of the build, in every folder, the
# suppressions of cmake/tsan.supp. Called once, after every folder is added.
function(korvath_embed_tsan_suppressions)
  set(list_file ${PROJECT_SOURCE_DIR}/cmake/tsan.supp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(READ ${list_file} KORVATH_TSAN_SUPPRESSIONS)
  set(source ${PROJECT_BINARY_DIR}/tsan_suppressions.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tsan_suppressions.cpp.in ${source} @ONLY)
  add_library(korvath_tsan_suppressions OBJECT ${source})
  korvath_executables(${PROJECT_SOURCE_DIR} executables)
  foreach(t IN LISTS executables)
    target_sources(${t} PRIVATE $<TARGET_OBJECTS:korvath_tsan_suppressions>)
  endforeach()
endfunction()

# korvath_executables(DIR OUT): the executables defined in DIR and every folder below it.
function(korvath_executables dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    korvath_executables(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
