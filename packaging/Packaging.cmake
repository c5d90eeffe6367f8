# The files a desktop needs besides the programs (manual pages, AppStream metadata), and the Debian
# package that `make package` builds with CPack from the same install rules.

set(packagingDir "${CMAKE_CURRENT_LIST_DIR}")
set(packagingOut "${CMAKE_BINARY_DIR}/packaging")

# Manual pages, with the project's version, compressed as Debian keeps them (no name or time in
# the gzip header, so the bytes only change with the text).
set(manPages)
foreach(page IN ITEMS Tromboxel.1 tromboxel-render.1)
    configure_file("${packagingDir}/man/${page}" "${packagingOut}/man/${page}" @ONLY)
    add_custom_command(OUTPUT "${packagingOut}/man/${page}.gz"
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$1.gz\"" sh "${packagingOut}/man/${page}"
        DEPENDS "${packagingOut}/man/${page}"
        COMMENT "Compressing the manual page ${page}"
        VERBATIM)
    list(APPEND manPages "${packagingOut}/man/${page}.gz")
endforeach()

set(metainfo "${packagingOut}/${TROMBOXEL_APPSTREAM_ID}.metainfo.xml")
configure_file("${packagingDir}/${TROMBOXEL_APPSTREAM_ID}.metainfo.xml.in" "${metainfo}" @ONLY)

# What only the Debian package carries: its copyright, changelog and the lintian override.
configure_file("${packagingDir}/changelog.in" "${packagingOut}/changelog" @ONLY)
add_custom_command(OUTPUT "${packagingOut}/changelog.gz"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$1.gz\"" sh "${packagingOut}/changelog"
    DEPENDS "${packagingOut}/changelog"
    VERBATIM)
add_custom_target(tromboxel_packaging_files ALL DEPENDS ${manPages} "${packagingOut}/changelog.gz")

install(FILES ${manPages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT application)
install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT application)
install(FILES "${packagingDir}/copyright" "${packagingOut}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tromboxel" COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${packagingDir}/lintian-overrides" RENAME tromboxel
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" COMPONENT debian EXCLUDE_FROM_ALL)

# The package: everything `cmake --install` puts in place, below /usr instead of /usr/local (the
# factory folders stay below /opt, where the instrument reads them), in one package "tromboxel".
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tromboxel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL application factory debian)
if(TROMBOXEL_BUILD_PLUGINS)
    list(APPEND CPACK_COMPONENTS_ALL plugins)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME tromboxel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pale Orchard <tromboxel@paleorchard.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tromboxel.invalid/")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "one-sample sampler instrument with an effects rack
Tromboxel plays one audio file chromatically (16 voices, or mono with
glide), shapes it with an ADSR envelope, tune and bend, turns it into a
seamless endless loop, and sends it through Flanger/Doubler, Delay, Reverb,
Wobble, Saturation, a multiband compressor, a Cutoff filter, a Preamp and a
limiter. Presets carry their sample with them.
.
This package holds the standalone application (ALSA or JACK), the VST3 and
LV2 plug-ins, the offline renderer tromboxel-render, and the factory presets
and skins.")
# The libraries the programs link come from their binaries; the framework opens the X11 ones
# itself when a window is shown, and JACK only when it is chosen.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
include(CPack)
