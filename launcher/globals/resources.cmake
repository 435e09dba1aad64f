# The built-in resource tree. rcc turns resources.qrc into one uncompressed
# binary tree (format version 3), which is compiled in as a byte array and
# registered at run time by launcher::registerResources(). Nothing registers
# it during static initialisation, so the entry routine decides when the
# resource paths start to resolve.

set(_velmora_qrc ${CMAKE_CURRENT_SOURCE_DIR}/resources.qrc)
set(_velmora_rcc ${CMAKE_CURRENT_BINARY_DIR}/velmora_resources.rcc)
set(_velmora_rcc_dep ${CMAKE_CURRENT_BINARY_DIR}/velmora_resources.rcc.d)
set(_velmora_rcc_cpp ${CMAKE_CURRENT_BINARY_DIR}/velmora_resources_data.cpp)

add_custom_command(
  OUTPUT ${_velmora_rcc}
  COMMAND Qt6::rcc --binary --no-compress --format-version 3
          --depfile ${_velmora_rcc_dep} -o ${_velmora_rcc} ${_velmora_qrc}
  DEPENDS ${_velmora_qrc}
  DEPFILE ${_velmora_rcc_dep}
  COMMENT "Building the built-in resource tree"
  VERBATIM)

add_custom_command(
  OUTPUT ${_velmora_rcc_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_velmora_rcc} -DOUTPUT=${_velmora_rcc_cpp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/resources_embed.cmake
  DEPENDS ${_velmora_rcc} ${CMAKE_CURRENT_SOURCE_DIR}/resources_embed.cmake
  COMMENT "Embedding the built-in resource tree"
  VERBATIM)

target_sources(globals PRIVATE resources.cpp ${_velmora_rcc_cpp})
