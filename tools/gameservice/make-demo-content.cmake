# Assembles the demo content folder of the local game service:
#   cmake -DSOURCE=<static part> -DGAME=<demo game> -DBACKGROUND=<picture>
#         -DOUT=<folder> [-DSTAMP=<file>] -P make-demo-content.cmake
# The demo game is served as morva (live) and morva_TEST (the gated "test"
# distribution); a world file with an earlier version gives the live game a
# patch. The data is the same on every run.
foreach(variable SOURCE GAME BACKGROUND OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make-demo-content.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(COPY "${SOURCE}/" DESTINATION "${OUT}")
file(COPY_FILE "${BACKGROUND}" "${OUT}/background.png")

set(live "${OUT}/download")
file(MAKE_DIRECTORY "${live}/files/linux2/data" "${live}/previous/linux2/data")
file(COPY_FILE "${GAME}" "${live}/files/linux2/morva")
file(MAKE_DIRECTORY "${OUT}/download-test/files/linux2")
file(COPY_FILE "${GAME}" "${OUT}/download-test/files/linux2/morva_TEST")

# About 1.5 MB that compress poorly, so that a throttled download shows its
# progress; the new version has a region more in the middle.
string(RANDOM LENGTH 786432 RANDOM_SEED 16 north)
string(RANDOM LENGTH 786432 RANDOM_SEED 17 south)
string(RANDOM LENGTH 8192 RANDOM_SEED 18 harbour)
file(WRITE "${live}/previous/linux2/data/world.bin" "${north}${south}")
file(WRITE "${live}/files/linux2/data/world.bin" "${north}${harbour}${south}")

if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
