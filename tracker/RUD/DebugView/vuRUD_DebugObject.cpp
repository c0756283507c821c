#include "tracker/RUD/DebugView/vuRUD_DebugObject.h"

#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"

vusRUD_DebugObject DescribeTrackedObject(vucRUD_ObjectTracking& object) {
  vusRUD_DebugObject d;
  d.state = object.GetState();
  d.mesh = object.GetMesh();
  d.searchRegion = object.GetSearchRegion();
  const vusRUD_Region& region = object.GetRegion();
  d.box[0] = region.x0;
  d.box[1] = region.y0;
  d.box[2] = region.x1;
  d.box[3] = region.y1;
  return d;
}
