# Compiles every resources/*.rsc file into the host library as text, so that the program carries
# its dialog templates, bitmaps and icons: kova_embed_resources(TARGET).
function(kova_embed_resources target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rsc)
  list(SORT sources)
  set(out ${CMAKE_BINARY_DIR}/generated/resources/resources_data.cpp)
  string(REPLACE ";" "|" joined "${sources}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DSOURCES=${joined}" -P ${CMAKE_SOURCE_DIR}/resources/embed_files.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/resources/embed_files.cmake
    COMMENT "Resources into the program"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
