# The install layout and the packages: `cpack -G DEB` and `cpack -G TGZ` in the
# build folder make kerluglint_<version>_amd64.deb and a .tar.gz of the same
# tree.
#
# The door changes into the folder of its own executable at start and keeps
# data/ (and hub/) there, so the program and its data share one folder:
# /opt/kerluglint/, with /usr/games/kerluglint as a link to it (the door finds
# its folder through the link). The package's postinst makes that folder
# root:kerluglint, mode 2775: every account in the group kerluglint (the BBS's
# user, the sysop) can create data/ there, and the set-group-ID bit keeps
# everything under it in that group.
if(KERLU_SANITIZE OR KERLU_TSAN OR KERLU_FUZZ OR NOT TARGET kerluglint)
  return()
endif()

# Two packages from one build: the door (component "door", everything
# installed without a component) and the league hub (component "hubd").
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME door)

set(KERLU_DOOR_DIR opt/kerluglint)
set(KERLU_DOC_DIR usr/share/doc/kerluglint)
set(KERLU_PKG_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KERLU_PKG_DIR})

# The compressed manual page and changelog, made without time stamps so that
# the same sources give the same package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${KERLU_PKG_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${KERLU_PKG_DIR}/kerluglint.6.gz ${KERLU_PKG_DIR}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/kerluglint.6 > ${KERLU_PKG_DIR}/kerluglint.6.gz
  COMMAND gzip -9nc ${KERLU_PKG_DIR}/changelog > ${KERLU_PKG_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/kerluglint.6 ${KERLU_PKG_DIR}/changelog
  VERBATIM)
add_custom_target(kerlu_package_files ALL
                  DEPENDS ${KERLU_PKG_DIR}/kerluglint.6.gz ${KERLU_PKG_DIR}/changelog.gz)
# cpack packs what is built: building the door refreshes these too.
add_dependencies(kerluglint kerlu_package_files)

# /usr/games/kerluglint, an absolute link into the door's folder.
file(CREATE_LINK /${KERLU_DOOR_DIR}/kerluglint ${KERLU_PKG_DIR}/kerluglint.link SYMBOLIC)

# The door reads what callers and the network send: its relocations are
# resolved at start and made read-only.
target_link_options(kerluglint PRIVATE -Wl,-z,relro,-z,now)

# Folders are 0755 whatever the umask of whoever runs cpack.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS kerluglint RUNTIME DESTINATION ${KERLU_DOOR_DIR})
install(FILES ${KERLU_PKG_DIR}/kerluglint.link DESTINATION usr/games RENAME kerluglint)
install(FILES ${KERLU_PKG_DIR}/kerluglint.6.gz DESTINATION usr/share/man/man6)
install(FILES README.md DESTINATION ${KERLU_DOC_DIR})
install(FILES net/README.md DESTINATION ${KERLU_DOC_DIR} RENAME hub-guide.md)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${KERLU_DOC_DIR})
install(FILES ${KERLU_PKG_DIR}/changelog.gz DESTINATION ${KERLU_DOC_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION usr/share/lintian/overrides RENAME kerluglint)

# ---- kerluglint-hubd: the league's score hub, as a system service -----------
if(TARGET kerluglint-hubd)
  set(KERLU_HUBD_DOC_DIR usr/share/doc/kerluglint-hubd)
  add_custom_command(
    OUTPUT ${KERLU_PKG_DIR}/kerluglint-hubd.8.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/kerluglint-hubd.8 > ${KERLU_PKG_DIR}/kerluglint-hubd.8.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/kerluglint-hubd.8
    VERBATIM)
  add_custom_target(kerlu_hubd_package_files ALL DEPENDS ${KERLU_PKG_DIR}/kerluglint-hubd.8.gz)
  add_dependencies(kerluglint-hubd kerlu_hubd_package_files)
  target_link_options(kerluglint-hubd PRIVATE -Wl,-z,relro,-z,now)
  install(TARGETS kerluglint-hubd RUNTIME DESTINATION usr/sbin COMPONENT hubd)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/hubd/hubd.conf DESTINATION etc/kerluglint-hubd
          COMPONENT hubd)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/hubd/kerluglint-hubd.service
          DESTINATION lib/systemd/system COMPONENT hubd)
  install(FILES ${KERLU_PKG_DIR}/kerluglint-hubd.8.gz DESTINATION usr/share/man/man8
          COMPONENT hubd)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${KERLU_HUBD_DOC_DIR}
          COMPONENT hubd)
  install(FILES ${KERLU_PKG_DIR}/changelog.gz DESTINATION ${KERLU_HUBD_DOC_DIR} COMPONENT hubd)
  set(CPACK_COMPONENTS_ALL door hubd)
else()
  set(CPACK_COMPONENTS_ALL door)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_DOOR_PACKAGE_NAME kerluglint)
set(CPACK_DEBIAN_DOOR_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_HUBD_PACKAGE_NAME kerluglint-hubd)
set(CPACK_DEBIAN_HUBD_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_HUBD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_HUBD_PACKAGE_DEPENDS adduser)
string(CONCAT CPACK_DEBIAN_HUBD_DESCRIPTION
  "score hub for a league of KerluGLINT door boards\n"
  "kerluglint-hubd is the server that the KerluGLINT doors of a game network\n"
  "enroll with, upload their signed scores to and fetch the InterBBS\n"
  "leaderboards from. It keeps the league in an embedded SQLite database\n"
  "under /var/lib/kerluglint-hubd, serves HTTP or HTTPS, and runs as a\n"
  "hardened systemd service; the same program holds the league operator's\n"
  "commands.")
set(CPACK_DEBIAN_HUBD_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/hubd/postinst ${CMAKE_CURRENT_LIST_DIR}/hubd/prerm
    ${CMAKE_CURRENT_LIST_DIR}/hubd/postrm ${CMAKE_CURRENT_LIST_DIR}/hubd/conffiles)

set(CPACK_PACKAGE_NAME kerluglint)
set(CPACK_PACKAGE_VENDOR "Kerlu Online BBS")
set(CPACK_PACKAGE_CONTACT "Kerlu Online BBS <sysop@kerlu-online.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# Each package's description: the synopsis line, then the long text. (No
# CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it above both.)
string(CONCAT CPACK_DEBIAN_DOOR_DESCRIPTION
  "gem-matching battle door game for Linux BBSes\n"
  "KerluGLINT is a BBS door: a gem-matching battle game played on an 80x24\n"
  "ANSI terminal in code page 437, with a story campaign, a Daily Glint\n"
  "puzzle shared by every board of the network, an endless Gauntlet, a Hall\n"
  "of Fame with network leaderboards and a chat lobby shared by all boards.\n"
  "\n"
  "The door lives in /opt/kerluglint, keeps its data there and is started\n"
  "by the BBS with a drop file. The same program is the sysop's tool.")
set(CPACK_DEBIAN_DOOR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
