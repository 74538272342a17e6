# Writes the text of INPUT as one C++ raw string literal into OUTPUT.
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}" "R\"embedded(${content})embedded\"\n")
