# Installing the suite (programs in bin/, manual pages in share/man/man1/)
# and its Debian package: cmake --install build; cpack -G DEB --config
# build/CPackConfig.cmake.
include(GNUInstallDirs)

set(suite_programs tavik sornel quenby morlet dravin sheetconv)
foreach(program sheetdump)
  if(TARGET ${program})
    list(APPEND suite_programs ${program})
  endif()
endforeach()
install(TARGETS ${suite_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)

set(CPACK_PACKAGE_NAME worksheet-converters)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The worksheet converters project")
set(CPACK_PACKAGE_CONTACT "Worksheet converters maintainers <maintainers@worksheet-converters.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converters between Lotus 1-2-3 worksheets, Vemra and Pryne files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tavik converts Lotus WKS and WK1 worksheets into Vemra files; sornel and
quenby convert Vemra files into WK1 and WKS worksheets; morlet and dravin
convert between Vemra and Pryne files; sheetconv converts whole folders of
worksheets of any of these formats, in parallel, with a report.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
# The programs go without their debugging sections, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package built, listed, unpacked into a scratch root, and every program
# run from there.
add_test(NAME package.deb
         COMMAND ${PROJECT_SOURCE_DIR}/packaging/test-package ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${suite_programs})
set_tests_properties(package.deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)
