#pragma once
// Shared by the application object's source files only.

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreSceneNode.h>
#include <OgreTexture.h>

#include <exception>

#include "apps/lounge/vuMiradorLite.h"

/// The texture "ORX/Texture" that shows the camera picture, and its pixel buffer.
struct MiradorLite::VideoTexture {
  Ogre::TexturePtr texture;
  Ogre::HardwarePixelBufferSharedPtr buffer;
  Ogre::PixelFormat format = Ogre::PF_X8R8G8B8;
  ~VideoTexture();
};

/// A failure while the application object releases what it holds: one line
/// of standard error (the shut-down writes no log line of its own), then the
/// release goes on.
void ReportShutdownFailure(const std::exception& e);

/// An OGRE failure's text: the profile's stepOgrePrefix ("OGRE EXCEPTION: ",
/// the words the older OGRE's descriptions began with) and the full
/// description, or the description alone (stepOgreFullDescription).
std::string OgreFailureText(const Ogre::Exception& e);
