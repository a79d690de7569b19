# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# makes of the same files: the program, its manual and its shell completion.
include(GNUInstallDirs)

configure_file(doc/dbtree.1.in ${CMAKE_CURRENT_BINARY_DIR}/dbtree.1 @ONLY)
find_program(DBTREE_GZIP gzip)
if(DBTREE_GZIP)
  # -n leaves the name and time out, so the same page gives the same bytes.
  add_custom_command(OUTPUT dbtree.1.gz
    COMMAND ${DBTREE_GZIP} -9 -n -c dbtree.1 > dbtree.1.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/dbtree.1
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(dbtree_manual ALL DEPENDS dbtree.1.gz)
  set(dbtree_manual ${CMAKE_CURRENT_BINARY_DIR}/dbtree.1.gz)
else()
  set(dbtree_manual ${CMAKE_CURRENT_BINARY_DIR}/dbtree.1)
endif()

set(DBTREE_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE STRING "Where bash-completion finds dbtree's completion, under the prefix")
# zsh looks in PREFIX/share/zsh/site-functions for /usr/local and most systems;
# Debian's own zsh reads /usr/share/zsh/vendor-completions, which the package uses.
set(DBTREE_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where zsh finds dbtree's completion function, under the prefix")

install(TARGETS dbtree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${dbtree_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/dbtree.bash DESTINATION ${DBTREE_BASH_COMPLETION_DIR} RENAME dbtree)
install(FILES completion/_dbtree DESTINATION ${DBTREE_ZSH_COMPLETION_DIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME dbtree)
set(CPACK_PACKAGE_VENDOR "The dbtree developers")
set(CPACK_PACKAGE_CONTACT "The dbtree developers <dbtree@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode browser of the directory tree of FAT volumes")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dbtree shows the directory tree of a FAT12, FAT16 or FAT32 volume (a disk\n"
    "image, whole or partitioned, also inside a VHD, VMDK, qcow2, VDI or E01\n"
    "container; a card, a block device) and the tables (*.DB, or the extensions\n"
    "given) of the selected directory, in a full-screen text-mode browser. It\n"
    "also lists the tree for scripts as text, paths or JSON, with long names and\n"
    "DOS code pages. Sources are only ever read.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mtools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are those of the binary as linked: dpkg-shlibdeps finds the
# package of every shared library it needs (only the C library when ncursesw
# and the C++ runtime are linked in statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_layout.cmake)
set(CPACK_DBTREE_ZSH_COMPLETION_DIR ${DBTREE_ZSH_COMPLETION_DIR})
include(CPack)
