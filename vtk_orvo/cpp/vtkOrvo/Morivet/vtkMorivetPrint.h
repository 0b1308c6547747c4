// Lines that more than one class of the library prints.
#ifndef vtkMorivetPrint_h
#define vtkMorivetPrint_h

#include "vtkIndent.h"
#include "vtkPlane.h"

#include <ostream>

namespace vtkMorivetPrint
{
inline void InitialBounds(ostream& os, vtkIndent indent, const double b[6])
{
  os << indent << "Initial Bounds: "
     << "(" << b[0] << "," << b[1] << ") "
     << "(" << b[2] << "," << b[3] << ") "
     << "(" << b[4] << "," << b[5] << ")\n";
}

/// The label, then the plane's own print at the next indent, or "(none)".
inline void Plane(ostream& os, vtkIndent indent, const char* label, vtkPlane* plane)
{
  os << indent << label;
  if (plane)
  {
    os << "\n";
    plane->PrintSelf(os, indent.GetNextIndent());
  }
  else
  {
    os << "(none)\n";
  }
}
}

#endif
