# What `cmake --install` puts where, and the Debian package CPack makes of it. The host and the
# server go to bin; the libraries, which only they load, to a folder of their own under the
# architecture's lib (lib/x86_64-linux-gnu/zorvan: out of the linker's search path, so no
# ldconfig), found through the executables' run path.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(ZV_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/zorvan")
else()
    set(ZV_LIBDIR "${CMAKE_INSTALL_LIBDIR}/zorvan")
endif()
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
# The package's copyright, its changelog and the programs' manual pages (compressed as Debian
# wants them: gzip -9n, no name nor time inside).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvan)
foreach(zv_doc IN ITEMS changelog zorvan.1 zorvan-appserver.1)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${zv_doc}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/packaging/${zv_doc}' > '${CMAKE_BINARY_DIR}/packaging/${zv_doc}.gz'"
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${zv_doc} VERBATIM)
    list(APPEND zv_docs ${CMAKE_BINARY_DIR}/packaging/${zv_doc}.gz)
endforeach()
add_custom_target(zv_package_docs ALL DEPENDS ${zv_docs})
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvan)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zorvan.1.gz ${CMAKE_BINARY_DIR}/packaging/zorvan-appserver.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zorvan <soporte@zorvan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Parámetros de nómina de la prima de antigüedad, con su servidor")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "La pantalla de mantenimiento de los parámetros de la prima de antigüedad, por\n\
empresa (parámetros, fechas de convención y rangos de años), la búsqueda de\n\
clases de nómina y el listado, con el escritorio que la carga (zorvan) y el\n\
servidor de aplicaciones (zorvan-appserver, sobre SQLite o PostgreSQL).")
# Stripped programs and libraries; their debugging symbols, split off by build id, go to
# zorvan-dbgsym (CPack strips them itself, so nothing may strip them before).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The libraries the programs link, as dpkg-shlibdeps finds their packages, and what they load
# at run time besides: Qt's window system and printing plugins, its Spanish texts, the fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6printsupport6, qt6-translations-l10n, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, poppler-utils")
include(CPack)
