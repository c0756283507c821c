find_package(Threads REQUIRED)
target_link_libraries(${VU_TARGET} PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${VU_TARGET} PRIVATE PkgConfig::SDL2)
# Offscreen OpenGL (EGL; OSMesa is opened at run time) and microphone capture.
pkg_check_modules(VU_PLATFORM_GL REQUIRED IMPORTED_TARGET egl gl)
pkg_check_modules(VU_PLATFORM_OPENAL REQUIRED IMPORTED_TARGET openal)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_PLATFORM_GL PRIVATE PkgConfig::VU_PLATFORM_OPENAL)
# Xlib for its thread set-up before SDL's windows and OGRE's GL windows share
# it; the synchronisation extension for the window-connection test seam; the
# resource extension for the process that made a message box's window.
pkg_check_modules(VU_PLATFORM_X11 REQUIRED IMPORTED_TARGET x11 xext xres)
target_link_libraries(${VU_TARGET} PRIVATE PkgConfig::VU_PLATFORM_X11)
# Every program and test takes the process-wide XGetGeometry (a window gone
# answers no size) and exports it to the GL libraries opened at run time.
target_link_options(${VU_TARGET} INTERFACE "LINKER:--undefined=XGetGeometry"
                    "LINKER:--export-dynamic-symbol=XGetGeometry")
