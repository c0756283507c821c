/*
 * Joins a fixed, ordered list of script command names to the functions that carry them out, and
 * registers the result with the application. The list gives only a name and a kind, Set or Get,
 * while the command families supply the callbacks. RegisterCommandList gathers the bodies into a
 * temporary index by name, then walks the list and hands the application one callback per entry.
 * RegisterTrackingCommands runs that process on the built-in list, and TrackingCommands exposes
 * the same list to other code. The only shared state is the constant table, so the order and kind
 * of the registrations are decided there and not by the families.
 */
#include "tracker/RUD/App/vuTrackingCommands.h"

#include <iterator>
#include <string>
#include <unordered_map>

#include "tracker/RUD/App/vuTrackingCommandBodies.h"

namespace {

// Registration order; bodies come from the command families (Commands/).
const vusTrackingCommand kTrackingCommands[] = {
    {vucTrackingCommandKind::Set, "setPose"},
    {vucTrackingCommandKind::Set, "setPoseMiradorAR"},
    {vucTrackingCommandKind::Set, "setFpsCoordinates"},
    {vucTrackingCommandKind::Set, "setPos"},
    {vucTrackingCommandKind::Set, "setOrient"},
    {vucTrackingCommandKind::Set, "setMouseModel"},
    {vucTrackingCommandKind::Set, "emulateKeyBoard"},
    {vucTrackingCommandKind::Set, "lockDirection"},
    {vucTrackingCommandKind::Set, "onMouseWheel"},
    {vucTrackingCommandKind::Set, "ShowFrameRate"},
    {vucTrackingCommandKind::Set, "setInterestPointsMaxNumber"},
    {vucTrackingCommandKind::Set, "setDisplayWireFrame"},
    {vucTrackingCommandKind::Set, "setDisplayKeyframe"},
    {vucTrackingCommandKind::Set, "setFxFy"},
    {vucTrackingCommandKind::Set, "setWireWithAlpha"},
    {vucTrackingCommandKind::Set, "setDisplayAxis"},
    {vucTrackingCommandKind::Set, "setDisplayInterestPoints"},
    {vucTrackingCommandKind::Set, "setRenderVRML_Wireframe"},
    {vucTrackingCommandKind::Set, "setDisplayCorrelations"},
    {vucTrackingCommandKind::Set, "setDisplayRefreshRate"},
    {vucTrackingCommandKind::Set, "setMultiplier"},
    {vucTrackingCommandKind::Set, "AddKeyframe"},
    {vucTrackingCommandKind::Set, "RemoveKeyframe"},
    {vucTrackingCommandKind::Set, "saveConfig"},
    {vucTrackingCommandKind::Set, "ShowTrackingIndicator"},
    {vucTrackingCommandKind::Set, "initWithOfflineKfs"},
    {vucTrackingCommandKind::Set, "initWithHandmadeOnlineKfs"},
    {vucTrackingCommandKind::Set, "initWithOnlineKfs"},
    {vucTrackingCommandKind::Set, "setKeyboardStatus"},
    {vucTrackingCommandKind::Set, "loadTrackingModel"},
    {vucTrackingCommandKind::Set, "unloadGeometry"},
    {vucTrackingCommandKind::Set, "loadGeometry"},
    {vucTrackingCommandKind::Set, "loadOcclusionGeometry"},
    {vucTrackingCommandKind::Set, "bindSceneToCOs"},
    {vucTrackingCommandKind::Set, "activateCamera"},
    {vucTrackingCommandKind::Set, "setEventsDataType"},
    {vucTrackingCommandKind::Set, "reloadScenario"},
    {vucTrackingCommandKind::Set, "activateSubImage"},
    {vucTrackingCommandKind::Set, "absorbDelay"},
    {vucTrackingCommandKind::Set, "setFrontClippingPlane"},
    {vucTrackingCommandKind::Set, "setBackClippingPlane"},
    {vucTrackingCommandKind::Set, "launchScenario"},
    {vucTrackingCommandKind::Set, "setModelScale"},
    {vucTrackingCommandKind::Set, "setModelScaleX"},
    {vucTrackingCommandKind::Set, "setModelScaleY"},
    {vucTrackingCommandKind::Set, "setPointingGroup"},
    {vucTrackingCommandKind::Set, "pausePlugin"},
    {vucTrackingCommandKind::Set, "pauseCapture"},
    {vucTrackingCommandKind::Set, "startCapture"},
    {vucTrackingCommandKind::Set, "setSubImageStatic"},
    {vucTrackingCommandKind::Set, "ActivateAutoInitObjects"},
    {vucTrackingCommandKind::Set, "ActivateAutoInitObject"},
    {vucTrackingCommandKind::Set, "ActivateObjectTracking"},
    {vucTrackingCommandKind::Set, "ActivateAllTracking"},
    {vucTrackingCommandKind::Set, "PauseTracking"},
    {vucTrackingCommandKind::Set, "CreateObject"},
    {vucTrackingCommandKind::Set, "LoadObject"},
    {vucTrackingCommandKind::Set, "RemoveObject"},
    {vucTrackingCommandKind::Set, "SetObjectType"},
    {vucTrackingCommandKind::Set, "SetPlaneSize"},
    {vucTrackingCommandKind::Set, "SetKeyframeActivate"},
    {vucTrackingCommandKind::Set, "SetAutoInitKeyframe"},
    {vucTrackingCommandKind::Set, "SetPointingDetectionKeyframe"},
    {vucTrackingCommandKind::Set, "DeleteZonePointing"},
    {vucTrackingCommandKind::Set, "SetDrawCurrentZonePointing"},
    {vucTrackingCommandKind::Set, "DrawCurrentZonePointing"},
    {vucTrackingCommandKind::Set, "MoveZonePointing"},
    {vucTrackingCommandKind::Set, "AddZonePointingDetection"},
    {vucTrackingCommandKind::Set, "SetFaceAutoInitType"},
    {vucTrackingCommandKind::Set, "SetScaleFactorFaceAutoInit"},
    {vucTrackingCommandKind::Set, "SetFaceImageRotate"},
    {vucTrackingCommandKind::Set, "SetFileIndicePoint"},
    {vucTrackingCommandKind::Set, "SetFaceClassifierName"},
    {vucTrackingCommandKind::Set, "SetREyeClassifierName"},
    {vucTrackingCommandKind::Set, "SetLEyeClassifierName"},
    {vucTrackingCommandKind::Set, "SetMouthClassifierName"},
    {vucTrackingCommandKind::Set, "SetNoseClassifierName"},
    {vucTrackingCommandKind::Set, "ResetCameraCfg"},
    {vucTrackingCommandKind::Set, "KeyframeFlip"},
    {vucTrackingCommandKind::Set, "SetDistoParam"},
    {vucTrackingCommandKind::Set, "SetPreprocessingSize"},
    {vucTrackingCommandKind::Set, "SetFrameFlip"},
    {vucTrackingCommandKind::Set, "SetVideoLoop"},
    {vucTrackingCommandKind::Set, "SetDisplayWireframeOnInit"},
    {vucTrackingCommandKind::Set, "SetInterestPointsQuality"},
    {vucTrackingCommandKind::Set, "SetInterestPointsAlpha"},
    {vucTrackingCommandKind::Set, "SetInterestPointsWindowSize"},
    {vucTrackingCommandKind::Set, "SetInterestPointsDerivSize"},
    {vucTrackingCommandKind::Set, "SetInterestPointsInitMaxNumber"},
    {vucTrackingCommandKind::Set, "SetInterestPointsNbOfRegion"},
    {vucTrackingCommandKind::Set, "SetCorrelationMaxDisparityU"},
    {vucTrackingCommandKind::Set, "SetCorrelationMaxDisparityV"},
    {vucTrackingCommandKind::Set, "SetCorrelationWindowSize"},
    {vucTrackingCommandKind::Set, "SetCorrelationThreshold"},
    {vucTrackingCommandKind::Set, "SetUseMoveDetector"},
    {vucTrackingCommandKind::Set, "SetMoveDetectorNbframeInit"},
    {vucTrackingCommandKind::Set, "SetMoveDetectorAreaPercentRequired"},
    {vucTrackingCommandKind::Set, "SetMoveDetectorFixedPointRadius"},
    {vucTrackingCommandKind::Set, "SetMoveDetectorMinNbFixedPoint"},
    {vucTrackingCommandKind::Set, "SetMoveDetectorMaxFeatures"},
    {vucTrackingCommandKind::Set, "SetWireToBeRender"},
    {vucTrackingCommandKind::Set, "SetDisplayFullKeyframeMode"},
    {vucTrackingCommandKind::Set, "ChangeDisplayFullKeyframeMode"},
    {vucTrackingCommandKind::Get, "getTrackingStatus"},
    {vucTrackingCommandKind::Get, "getInterestPointsMaxNumber"},
    {vucTrackingCommandKind::Get, "getUsedKeyframeIndex"},
    {vucTrackingCommandKind::Get, "getUsedKeyframesNb"},
    {vucTrackingCommandKind::Get, "getVideoFreezeStatus"},
    {vucTrackingCommandKind::Get, "getDisplayCorrelations"},
    {vucTrackingCommandKind::Get, "getDisplayWireFrame"},
    {vucTrackingCommandKind::Get, "getDisplayInterestPoints"},
    {vucTrackingCommandKind::Get, "getDisplayRefreshRate"},
    {vucTrackingCommandKind::Get, "getDisplayKeyframe"},
    {vucTrackingCommandKind::Get, "getDisplayAxis"},
    {vucTrackingCommandKind::Get, "getKeyboardFreezeStatus"},
    {vucTrackingCommandKind::Get, "getNumberOfCamsAvailable"},
    {vucTrackingCommandKind::Get, "getNumberOfGeomtries"},
    {vucTrackingCommandKind::Get, "getEventsDataType"},
    {vucTrackingCommandKind::Get, "aboutString"},
    {vucTrackingCommandKind::Get, "getKeyframeNameAmongstSelectedKeyframes"},
    {vucTrackingCommandKind::Get, "getPos"},
    {vucTrackingCommandKind::Get, "getFrontClippingPlane"},
    {vucTrackingCommandKind::Get, "getBackClippingPlane"},
    {vucTrackingCommandKind::Get, "getModelScale"},
    {vucTrackingCommandKind::Get, "getKeyframeActivation"},
    {vucTrackingCommandKind::Get, "isValidScenarioPath"},
    {vucTrackingCommandKind::Get, "SetSubImage"},
    {vucTrackingCommandKind::Get, "GetPose"},
    {vucTrackingCommandKind::Get, "ChangeDisplayedKeyframe"},
    {vucTrackingCommandKind::Get, "GetNbObjectFromFile"},
    {vucTrackingCommandKind::Get, "GetNameObjectLoaded"},
    {vucTrackingCommandKind::Get, "GetNbKeyframeFromFile"},
    {vucTrackingCommandKind::Get, "GetNameKeyframeLoaded"},
    {vucTrackingCommandKind::Get, "GetNbObjectToTrack"},
    {vucTrackingCommandKind::Get, "GetObjectName"},
    {vucTrackingCommandKind::Get, "GetObjectType"},
    {vucTrackingCommandKind::Get, "GetModelName"},
    {vucTrackingCommandKind::Get, "GetModelScaleX"},
    {vucTrackingCommandKind::Get, "GetModelScaleY"},
    {vucTrackingCommandKind::Get, "GetPlaneWidth"},
    {vucTrackingCommandKind::Get, "GetPlaneHeight"},
    {vucTrackingCommandKind::Get, "GetNbKeyframe"},
    {vucTrackingCommandKind::Get, "GetKeyframeName"},
    {vucTrackingCommandKind::Get, "IsKeyframeActivated"},
    {vucTrackingCommandKind::Get, "IsPointingDetectionKeyframe"},
    {vucTrackingCommandKind::Get, "GetNbKeyframeUseToPointingDetection"},
    {vucTrackingCommandKind::Get, "GetKeyframeNameUseToPointingDetection"},
    {vucTrackingCommandKind::Get, "GetNbZonePointingDetection"},
    {vucTrackingCommandKind::Get, "GetPosXZonePointingDetection"},
    {vucTrackingCommandKind::Get, "GetPosYZonePointingDetection"},
    {vucTrackingCommandKind::Get, "GetWidthZonePointingDetection"},
    {vucTrackingCommandKind::Get, "GetHeightZonePointingDetection"},
    {vucTrackingCommandKind::Get, "IsClickOnPointingZone"},
    {vucTrackingCommandKind::Get, "GetWidthImageRenderForPointing"},
    {vucTrackingCommandKind::Get, "GetHeightImageRenderForPointing"},
    {vucTrackingCommandKind::Get, "IsFaceTrackingDefined"},
    {vucTrackingCommandKind::Get, "GetFaceAutoInitType"},
    {vucTrackingCommandKind::Get, "GetScaleFactorFaceAutoInit"},
    {vucTrackingCommandKind::Get, "GetFaceImageRotate"},
    {vucTrackingCommandKind::Get, "IsAllFaceFileSet"},
    {vucTrackingCommandKind::Get, "GetFileIndicePoint"},
    {vucTrackingCommandKind::Get, "GetFaceClassifierName"},
    {vucTrackingCommandKind::Get, "GetREyeClassifierName"},
    {vucTrackingCommandKind::Get, "GetLEyeClassifierName"},
    {vucTrackingCommandKind::Get, "GetMouthClassifierName"},
    {vucTrackingCommandKind::Get, "GetNoseClassifierName"},
    {vucTrackingCommandKind::Get, "IsSubImageOn"},
    {vucTrackingCommandKind::Get, "GetFx"},
    {vucTrackingCommandKind::Get, "GetFy"},
    {vucTrackingCommandKind::Get, "GetCx"},
    {vucTrackingCommandKind::Get, "GetCy"},
    {vucTrackingCommandKind::Get, "GetDistoParam"},
    {vucTrackingCommandKind::Get, "GetDistoVideo"},
    {vucTrackingCommandKind::Get, "GetProcessingWidth"},
    {vucTrackingCommandKind::Get, "GetProcessingHeight"},
    {vucTrackingCommandKind::Get, "GetFrameFlip"},
    {vucTrackingCommandKind::Get, "GetVideoLoop"},
    {vucTrackingCommandKind::Get, "GetVideoRate"},
    {vucTrackingCommandKind::Get, "GetTrackingStatus"},
    {vucTrackingCommandKind::Get, "GetTargetNumber"},
    {vucTrackingCommandKind::Get, "GetDisplayWireframeOnInit"},
    {vucTrackingCommandKind::Get, "GetNbInterestPoint"},
    {vucTrackingCommandKind::Get, "GetInterestPointsQuality"},
    {vucTrackingCommandKind::Get, "GetInterestPointsAlpha"},
    {vucTrackingCommandKind::Get, "GetInterestPointsWindowSize"},
    {vucTrackingCommandKind::Get, "GetInterestPointsDerivSize"},
    {vucTrackingCommandKind::Get, "GetInterestPointsInitMaxNumber"},
    {vucTrackingCommandKind::Get, "GetInterestPointsNbOfRegion"},
    {vucTrackingCommandKind::Get, "GetCorrelationMaxDisparityU"},
    {vucTrackingCommandKind::Get, "GetCorrelationMaxDisparityV"},
    {vucTrackingCommandKind::Get, "GetCorrelationWindowSize"},
    {vucTrackingCommandKind::Get, "GetCorrelationThreshold"},
    {vucTrackingCommandKind::Get, "GetUseMoveDetector"},
    {vucTrackingCommandKind::Get, "GetMoveDetectorNbframeInit"},
    {vucTrackingCommandKind::Get, "GetMoveDetectorAreaPercentRequired"},
    {vucTrackingCommandKind::Get, "GetMoveDetectorFixedPointRadius"},
    {vucTrackingCommandKind::Get, "GetMoveDetectorMinNbFixedPoint"},
    {vucTrackingCommandKind::Get, "GetMoveDetectorMaxFeatures"},
    {vucTrackingCommandKind::Get, "GetGPU_UsedForTracking"},
    {vucTrackingCommandKind::Set, "SetFrameSkip"},
    {vucTrackingCommandKind::Get, "GetFrameSkip"},
    {vucTrackingCommandKind::Set, "SetHighQuality"},
    {vucTrackingCommandKind::Get, "GetHighQuality"},
    {vucTrackingCommandKind::Get, "GetOuputMode"},
    {vucTrackingCommandKind::Get, "SetOuputMode"},
    {vucTrackingCommandKind::Set, "setNetworkProtocol"},
    {vucTrackingCommandKind::Set, "SetOutputFrequencyRate"},
    {vucTrackingCommandKind::Set, "SetOutputPhase"},
    {vucTrackingCommandKind::Get, "GetOutputFrequencyRate"},
    {vucTrackingCommandKind::Get, "GetOutputPhase"},
    {vucTrackingCommandKind::Set, "setIPEnable"},
    {vucTrackingCommandKind::Get, "getIPAddress"},
    {vucTrackingCommandKind::Set, "setIPAddress"},
    {vucTrackingCommandKind::Set, "setHostPort"},
    {vucTrackingCommandKind::Set, "SetIPAddressAndPort"},
    {vucTrackingCommandKind::Get, "getHostPort"},
    {vucTrackingCommandKind::Get, "getNetworkProtocol"},
    {vucTrackingCommandKind::Get, "getIPEnable"},
    {vucTrackingCommandKind::Set, "setMode"},
    {vucTrackingCommandKind::Get, "getMode"},
    {vucTrackingCommandKind::Set, "setOutputTransMatrix"},
    {vucTrackingCommandKind::Set, "setOutputTransMatrixElement"},
    {vucTrackingCommandKind::Set, "setOutputRotMatrix"},
    {vucTrackingCommandKind::Set, "setOutputRotMatrixElement"},
    {vucTrackingCommandKind::Get, "GetOutputRotMatrixElement"},
    {vucTrackingCommandKind::Get, "GetOutputTransMatrixElement"},
};

}  // namespace

// Gives read access to the built-in list, which other source files cannot name because it sits in
// an unnamed namespace. The returned pointer refers to a constant array with static storage, so it
// stays valid for the whole run and must not be freed. The array has no end marker, so a caller
// has to stop at the count written through the reference.
const vusTrackingCommand* TrackingCommands(size_t& count) {
  // Overwrites whatever the caller had in count. The value is computed from the array type, so
  // adding or removing a table row needs no change here.
  count = std::size(kTrackingCommands);
  return kTrackingCommands;
}

// Fills the caller's array with one family per slot. The parameter is a reference to an array of
// exactly 10 elements, so passing an array of another size does not compile. A new family
// therefore needs the size raised in the declaration, in this definition and in the array inside
// RegisterCommandList, as well as an assignment here. A slot left unassigned would keep whatever
// the caller put there, which for a default-built family is a null pointer with a count of 0.
void AllTrackingCommandFamilies(vusTrackingCommandFamily (&families)[10]) {
  // The slot numbers carry meaning: RegisterCommandList indexes the families from 0 upwards and
  // keeps the first body it meets for a name. If slots 1 and 5 both offered a body for one name,
  // the one in slot 1 would be used. Reordering these lines can thus change which body runs if
  // names overlap.
  families[0] = DebugViewCommandBodies();
  families[1] = PoseDisplayCommandBodies();
  families[2] = CameraVideoCommandBodies();
  families[3] = NetworkOutputCommandBodies();
  families[4] = TrackedObjectCommandBodies();
  families[5] = KeyframeCommandBodies();
  families[6] = GeometryModelCommandBodies();
  families[7] = PointingCommandBodies();
  families[8] = FaceAutoInitCommandBodies();
  families[9] = DetectorCommandBodies();
}

// Registers the count entries of list with app, in list order, looking each name up first in own
// and then in the shared families. It works in two passes, because every body has to be indexed
// before the first lookup. The list need not be the built-in one. With a count of 0 nothing is
// registered, and an own family with a count of 0 adds nothing and its pointer is not read. Names
// in the list and in the families must be non-null, since each is turned into a std::string.
void RegisterCommandList(vucRUDApplication& app, const vusTrackingCommand* list, size_t count,
                         vusTrackingCommandFamily own) {
  // Each element starts as a null pointer with a count of 0 through its member initialisers, so an
  // unfilled slot would simply contribute no bodies to the loop below.
  vusTrackingCommandFamily families[10];
  AllTrackingCommandFamilies(families);
  // Keys are std::string so that names match by their characters; with const char* keys the map
  // would compare addresses, and equal names from different arrays could miss each other. The
  // values point straight into the families' own arrays, so those arrays must outlive this call.
  // The map itself is dropped on return.
  std::unordered_map<std::string, const vusTrackingCommandBody*> bodies;
  // The program's own bodies first: the first body of a name wins.
  for (size_t i = 0; i < own.count; ++i) bodies.emplace(own.bodies[i].name, &own.bodies[i]);
  // Emplace leaves an existing entry untouched, which is what lets a body from own replace a
  // shared one. For example, if own holds "setPose" and a shared family does too, the second
  // emplace does nothing and the lookup later yields the body from own. Using operator[] with
  // assignment would reverse this and let the last body win.
  for (const vusTrackingCommandFamily& family : families)
    for (size_t i = 0; i < family.count; ++i)
      bodies.emplace(family.bodies[i].name, &family.bodies[i]);

  // Iterates over the list rather than the map, because an unordered map has no dependable order.
  // As a result, a body whose name is absent from the list is never registered, and a name listed
  // twice would be registered twice.
  for (size_t i = 0; i < count; ++i) {
    const vusTrackingCommand& command = list[i];
    // The match is exact and case-sensitive. The built-in list relies on this: "getTrackingStatus"
    // and "GetTrackingStatus" are separate entries, and each needs a body under its own spelling.
    auto found = bodies.find(command.name);
    // A null body means only that no family offered the name, since the stored values are
    // addresses of array elements and so are never null themselves.
    const vusTrackingCommandBody* body = found == bodies.end() ? nullptr : found->second;
    // The kind comes from the list, not from how the name reads: "SetSubImage" and "SetOuputMode"
    // are listed as Get and go through RegisterGetCommand. A command with no body is still
    // registered, with a null callback, so its place in the order is kept. The same null results
    // when a body is of the other kind, because only the callback field matching the listed kind
    // is read.
    if (command.kind == vucTrackingCommandKind::Set)
      app.RegisterSetCommand(body ? body->setCallback : nullptr, command.name);
    else
      app.RegisterGetCommand(body ? body->getCallback : nullptr, command.name);
  }
}

// Registers the whole built-in list with app, using the shared family bodies. Each call rebuilds
// the name index and registers every entry again, as nothing here remembers an earlier call.
void RegisterTrackingCommands(vucRUDApplication& app) {
  // The last argument, the program's own family, is left out, so its default applies. Code that
  // wants to override a body calls RegisterCommandList directly and can take the list from
  // TrackingCommands.
  RegisterCommandList(app, kTrackingCommands, std::size(kTrackingCommands));
}
