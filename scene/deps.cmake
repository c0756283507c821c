# Packages of the scene library, one block per subsystem.

# Sound: OpenAL-soft with EFX, Ogg Vorbis files through libvorbisfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VU_SCENE_SOUND REQUIRED IMPORTED_TARGET openal vorbisfile)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_SCENE_SOUND)

# Video textures: OGRE 1.12 from the distribution (pixel formats, textures,
# external texture sources).
pkg_check_modules(VU_SCENE_OGRE REQUIRED IMPORTED_TARGET OGRE)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_SCENE_OGRE)

# Movie-texture audio: FFmpeg's sample conversion (the demuxer and decoders
# come with the video library).
pkg_check_modules(VU_SCENE_SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_SCENE_SWRESAMPLE)
