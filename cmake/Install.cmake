# What `cmake --install` puts where, and the Debian package CPack makes of it. The host and the
# server go to bin; the libraries, which only they load, to a folder of their own under lib,
# found through the executables' run path.
include(GNUInstallDirs)
set(ZV_LIBDIR "${CMAKE_INSTALL_LIBDIR}/zorvan")
set(ZV_SHARED_LIBRARIES zplat_core zplat_data zplat_ui zplat_report zwire zclient zrpc ZNmGotra
    zframework CNmGotra)
set_target_properties(${ZV_SHARED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH zv_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${ZV_LIBDIR}")
set_target_properties(zorvan zorvan-appserver PROPERTIES INSTALL_RPATH "$ORIGIN/${zv_bin_to_lib}")
target_compile_definitions(zhost PRIVATE ZV_INSTALLED_LIBDIR="${zv_bin_to_lib}")

install(TARGETS zorvan zorvan-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${ZV_SHARED_LIBRARIES} LIBRARY DESTINATION ${ZV_LIBDIR} NAMELINK_SKIP)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zorvan.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zorvan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zorvan <soporte@zorvan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Parámetros de nómina de la prima de antigüedad (Zorvan), con su servidor de aplicaciones")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link, as dpkg-shlibdeps finds their packages, and what they load
# at run time besides: Qt's window system and printing plugins, its Spanish texts, the fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6printsupport6, qt6-translations-l10n, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, poppler-utils")
include(CPack)
