# embed_text(OUTPUT INPUT): generates OUTPUT, the text of INPUT as one C++
# raw string literal, whenever INPUT changes. Add OUTPUT to a target's
# sources and #include it where the text is needed.
function(embed_text output input)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${input}"
  )
endfunction()
