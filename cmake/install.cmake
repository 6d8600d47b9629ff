# Installation as a Linux game, for `cmake --install BUILD [--prefix DIR]`:
#
#   games/ordnivan                     the launcher players run
#   games/ordnivan-defs                the weapon checker
#   games/ordnivan-sim                 the battle simulator (a wrapper)
#   lib/games/ordnivan/ordnivan        the program
#   lib/games/ordnivan/ordnivan-sim    the simulator itself
#   share/games/ordnivan/              datafiles, readme.txt, weapons/, shields/
#   share/applications/ordnivan.desktop
#   share/icons/hicolor/NxN/apps/ordnivan.png
#   share/man/man6/ordnivan.6          (ordnivan-defs.6, ordnivan-sim.6: the same page)
#   share/metainfo/ID.metainfo.xml     what software centres show (ID: the component's id)
#
# The program sits in a folder of its own because it reads network.cfg from
# beside itself: that is where an administrator puts one, and the file then
# holds for every player of the machine.

set(ORDNIVAN_INSTALL_GAMES games)
set(ORDNIVAN_INSTALL_PROGRAM_DIR lib/games/ordnivan)
set(ORDNIVAN_INSTALL_DATA share/games/ordnivan)

# The launchers find the rest from their own place, so an installed tree
# still works after it is moved or copied elsewhere.
file(RELATIVE_PATH launcher_to_prefix /prefix/${ORDNIVAN_INSTALL_GAMES} /prefix)
set(LAUNCHER_TO_PREFIX ${launcher_to_prefix})
set(DATA_DIR ${ORDNIVAN_INSTALL_DATA})
set(PROGRAM_DIR ${ORDNIVAN_INSTALL_PROGRAM_DIR})
foreach(launcher ordnivan ordnivan-sim)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${launcher}.sh.in
    ${CMAKE_BINARY_DIR}/packaging/${launcher} @ONLY)
endforeach()

install(TARGETS ordnivan RUNTIME DESTINATION ${ORDNIVAN_INSTALL_PROGRAM_DIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/ordnivan DESTINATION ${ORDNIVAN_INSTALL_GAMES})
if(TARGET ordnivan-sim)
  install(TARGETS ordnivan-sim RUNTIME DESTINATION ${ORDNIVAN_INSTALL_PROGRAM_DIR})
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/ordnivan-sim DESTINATION ${ORDNIVAN_INSTALL_GAMES})
endif()
if(TARGET ordnivan-defs)
  install(TARGETS ordnivan-defs RUNTIME DESTINATION ${ORDNIVAN_INSTALL_GAMES})
endif()

# The game folder as the build leaves it, without whatever a developer's
# play added to it (screenshots, a network.cfg beside the program).
install(FILES ${ORDNIVAN_STAGE}/graphics.dat ${ORDNIVAN_STAGE}/loading.dat ${ORDNIVAN_STAGE}/readme.txt
  DESTINATION ${ORDNIVAN_INSTALL_DATA})
foreach(folder weapons shields)
  install(DIRECTORY ${ORDNIVAN_STAGE}/${folder} DESTINATION ${ORDNIVAN_INSTALL_DATA}
    FILES_MATCHING PATTERN "*.wep" PATTERN "*.shl" PATTERN "*.pcx" PATTERN "*.bmp" PATTERN "*.wav")
endforeach()

# The desktop entry names the launcher by its full path, which is known only
# once the prefix is: --prefix may differ from the configured one.
set(ORDNIVAN_DESKTOP ${CMAKE_BINARY_DIR}/packaging/ordnivan.desktop)
install(CODE "
  set(LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${ORDNIVAN_INSTALL_GAMES}/ordnivan\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/ordnivan.desktop.in\" \"${ORDNIVAN_DESKTOP}\" @ONLY)
")
install(FILES ${ORDNIVAN_DESKTOP} DESTINATION share/applications)

if(TARGET icon)
  foreach(size ${ORDNIVAN_ICON_SIZES})
    install(FILES ${ORDNIVAN_ICON_DIR}/${size}x${size}/ordnivan.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/ordnivan.6 DESTINATION share/man/man6)
# The tools are described in the game's page; man finds them by their names.
foreach(tool ordnivan-defs ordnivan-sim)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/${tool}.6 ".so man6/ordnivan.6\n")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${tool}.6 DESTINATION share/man/man6)
endforeach()
# Software centres find the file by the component's id, so it carries it.
file(READ ${CMAKE_SOURCE_DIR}/packaging/ordnivan.metainfo.xml ORDNIVAN_METAINFO)
string(REGEX MATCH "<id>([^<]+)</id>" _ "${ORDNIVAN_METAINFO}")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/ordnivan.metainfo.xml DESTINATION share/metainfo
  RENAME ${CMAKE_MATCH_1}.metainfo.xml)
