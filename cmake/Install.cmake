# Installation and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX     the tree below PREFIX
#   scripts/package                           the .deb, made with CPack
#
# Programs go to bin. The libraries they bind (the template library, the
# adapter library and the platform library) are theirs alone: they go to
# lib/vellox and are found through RUNPATH $ORIGIN/../lib/vellox, so that an
# installed tree works under any prefix and names no folder of the build.
# The demo workspace script and the walkthroughs go to share/vellox.

option(VX_PACKAGE "Fail the configuration when something the package holds cannot be made" OFF)
set(VX_PACKAGE_MAINTAINER "Vellox developers <vellox@example.org>"
    CACHE STRING "Maintainer field of the package and its changelog")

set(VX_PRIVATE_LIBDIR lib/vellox)
set(VX_DATADIR share/vellox)
set(VX_DOCDIR share/doc/vellox)
set(VX_GENERATED ${CMAKE_BINARY_DIR}/install)

# -- programs and libraries ---------------------------------------------------
set(VX_INSTALLED_PROGRAMS "")
foreach(program vellox quembry vellox-play quembry-play vellox-drives)
  if(TARGET ${program})
    list(APPEND VX_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${VX_INSTALLED_PROGRAMS} RUNTIME DESTINATION bin)

set(VX_PRIVATE_LIBS daktpl plexa vx_platform)
# The libraries find each other beside themselves.
set_target_properties(${VX_PRIVATE_LIBS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${VX_PRIVATE_LIBS} LIBRARY DESTINATION ${VX_PRIVATE_LIBDIR})

# -- the demo -------------------------------------------------------------------
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/demo-workspace DESTINATION ${VX_DATADIR})
file(GLOB VX_DEMO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/demo/*.ops)
install(FILES ${VX_DEMO_FILES} DESTINATION ${VX_DATADIR}/demo)

# -- compressed documents: manual pages and the changelog ----------------------
# vx_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed without name or time
# stamp, so that two builds give the same bytes.
set(VX_GZIPPED "")
function(vx_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
                     DEPENDS ${source} VERBATIM)
  set(VX_GZIPPED ${VX_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

# A manual page for every installed program that has one (docs/man/NAME.1).
foreach(program ${VX_INSTALLED_PROGRAMS})
  set(page ${CMAKE_SOURCE_DIR}/docs/man/${program}.1)
  if(EXISTS ${page})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
    configure_file(${page} ${VX_GENERATED}/man/${program}.1 @ONLY)
    vx_gzip(${VX_GENERATED}/man/${program}.1 ${VX_GENERATED}/man/${program}.1.gz)
    install(FILES ${VX_GENERATED}/man/${program}.1.gz DESTINATION share/man/man1)
  endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${VX_GENERATED}/changelog @ONLY)
vx_gzip(${VX_GENERATED}/changelog ${VX_GENERATED}/changelog.gz)
install(FILES ${VX_GENERATED}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_SOURCE_DIR}/docs/operator-scripts.md DESTINATION ${VX_DOCDIR})

add_custom_target(vx_install_documents ALL DEPENDS ${VX_GZIPPED})

# -- desktop entries, metadata and icons ----------------------------------------
if(TARGET vellox OR TARGET quembry)
  foreach(program Vellox Quembry)
    string(TOLOWER ${program} target)
    if(TARGET ${target})
      install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.corvane.${program}.desktop DESTINATION share/applications)
      configure_file(${CMAKE_SOURCE_DIR}/packaging/org.corvane.${program}.metainfo.xml.in
                     ${VX_GENERATED}/org.corvane.${program}.metainfo.xml @ONLY)
      install(FILES ${VX_GENERATED}/org.corvane.${program}.metainfo.xml DESTINATION share/metainfo)
    endif()
  endforeach()

  # The icon files are drawn by the programs' own icon code (make_icons).
  if(VX_PACKAGE)
    find_package(Qt6 REQUIRED COMPONENTS Svg)
  else()
    find_package(Qt6 QUIET COMPONENTS Svg)
  endif()
  if(TARGET Qt6::Svg)
    add_executable(make_icons ${CMAKE_SOURCE_DIR}/packaging/make_icons.cpp)
    target_link_libraries(make_icons PRIVATE vx_ui_qt Qt6::Svg)
    set(icons ${VX_GENERATED}/icons)
    set(icon_files ${icons}/48x48/apps/vellox.png ${icons}/128x128/apps/vellox.png
                   ${icons}/256x256/apps/vellox.png ${icons}/scalable/apps/vellox.svg)
    # Qt's own allocations at exit are no leak of ours; the race reports of its
    # image threads (Qt is not built with ThreadSanitizer) are not ours either.
    add_custom_command(OUTPUT ${icon_files}
                       COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0
                               $<TARGET_FILE:make_icons> ${icons}
                       DEPENDS make_icons VERBATIM)
    add_custom_target(vx_icons ALL DEPENDS ${icon_files})
    install(DIRECTORY ${icons}/ DESTINATION share/icons/hicolor)
  else()
    message(STATUS "Qt SVG not found: the icon files are not made (scripts/install-deps installs it)")
  endif()
endif()

# -- the Debian package ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${VX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installation server tools for a network of clients and servers")
# CPack puts the summary above it and indents the lines.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Vellox leads the operator of an installation server through the steps\n"
       "of a profile: it builds the missing operating-system and application\n"
       "images from their media, writes the installation diskettes of the\n"
       "servers and the boot diskettes of the clients, installs this server's\n"
       "applications and starts the installation driver. Quembry adds a locally\n"
       "added application to the client and server templates.\n"
       "\n"
       "vellox-play and quembry-play run both programs from operator scripts;\n"
       "the demo workspace script in /usr/share/vellox lays a complete example.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the diskette tools are run, not
# linked. Qt finds no display without its platform plugins, which libqt6gui6
# only recommends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mtools, dosfstools, qt6-qpa-plugins")
# The help file opens with the desktop's viewer, batch files in a terminal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xterm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
