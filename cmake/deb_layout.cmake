# Run by CPack on the staged files before it packs them. zsh looks for
# completion functions in PREFIX/share/zsh/site-functions, but Debian's zsh
# reads packaged ones from /usr/share/zsh/vendor-completions only.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(site "${staged}/${CPACK_DBTREE_ZSH_COMPLETION_DIR}")
  set(vendor "${staged}/share/zsh/vendor-completions")
  if(EXISTS "${site}/_dbtree" AND NOT site STREQUAL vendor)
    file(MAKE_DIRECTORY "${vendor}")
    file(RENAME "${site}/_dbtree" "${vendor}/_dbtree")
    file(REMOVE_RECURSE "${site}")
  endif()
endif()
