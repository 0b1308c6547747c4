/*
 * Computes a signed distance to a polygon's outline, measured within the polygon's plane so that
 * height along the normal has no effect. SetPoints fits the plane and stores the vertices
 * flattened into it. EvaluateFunction and EvaluateGradient both go through SignedDistance, which
 * projects the query point into that plane and walks the edges once for both the nearest boundary
 * point and the inside test. An empty Polygon marks unusable input.
 */
#include "vtkPrism.h"

#include "vtkMath.h"
#include "vtkObjectFactory.h"
#include "vtkPoints.h"

#include <cmath>
#include <limits>

vtkStandardNewMacro(vtkPrism);

vtkPrism::vtkPrism() = default;
vtkPrism::~vtkPrism() = default;

void vtkPrism::SetPoints(vtkPoints* pts)
{
  // Resetting first means each early return below leaves an empty prism, not the previous shape,
  // with the modification time already updated.
  this->Polygon.clear();
  this->Normal[0] = this->Normal[1] = this->Normal[2] = 0.0;
  this->Origin[0] = this->Origin[1] = this->Origin[2] = 0.0;
  this->Modified();
  if (!pts)
  {
    return;
  }
  vtkIdType n = pts->GetNumberOfPoints();
  double first[3], last[3];
  if (n > 1)
  {
    pts->GetPoint(0, first);
    pts->GetPoint(n - 1, last);
    if (vtkMath::Distance2BetweenPoints(first, last) == 0.0)
    {
      --n; // a closing point repeats the first
    }
  }
  if (n < 3)
  {
    return;
  }
  double centroid[3] = { 0.0, 0.0, 0.0 };
  double normal[3] = { 0.0, 0.0, 0.0 };
  for (vtkIdType i = 0; i < n; ++i)
  {
    double a[3], b[3];
    pts->GetPoint(i, a);
    pts->GetPoint((i + 1) % n, b);
    // Newell sums: the vector's length is twice the enclosed area and its direction follows the
    // winding. The unit square (0,0), (1,0), (1,1), (0,1) at z = 0 gives (0, 0, 2), so the normal
    // is +z.
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    for (int k = 0; k < 3; ++k)
    {
      centroid[k] += a[k] / static_cast<double>(n);
    }
  }
  if (vtkMath::Normalize(normal) == 0.0)
  {
    return; // collinear points span no area
  }
  for (int k = 0; k < 3; ++k)
  {
    this->Normal[k] = normal[k];
    this->Origin[k] = centroid[k];
  }
  this->Polygon.reserve(3 * n);
  for (vtkIdType i = 0; i < n; ++i)
  {
    double p[3];
    pts->GetPoint(i, p);
    double offset[3] = { p[0] - centroid[0], p[1] - centroid[1], p[2] - centroid[2] };
    // Height above the plane through the centroid; subtracting it flattens points that are not
    // quite coplanar.
    const double h = vtkMath::Dot(offset, normal);
    for (int k = 0; k < 3; ++k)
    {
      this->Polygon.push_back(p[k] - h * normal[k]);
    }
  }
}

void vtkPrism::GetNormal(double n[3]) const
{
  for (int k = 0; k < 3; ++k)
  {
    n[k] = this->Normal[k];
  }
}

double vtkPrism::SignedDistance(const double x[3], double away[3]) const
{
  away[0] = away[1] = away[2] = 0.0;
  const std::size_t n = this->Polygon.size() / 3;
  if (n < 3)
  {
    return std::numeric_limits<double>::max();
  }
  // Projection of x into the plane, then two in-plane axes for the parity test.
  double offset[3] = { x[0] - this->Origin[0], x[1] - this->Origin[1], x[2] - this->Origin[2] };
  const double h = vtkMath::Dot(offset, this->Normal);
  double q[3];
  for (int k = 0; k < 3; ++k)
  {
    q[k] = x[k] - h * this->Normal[k];
  }
  double u[3], v[3];
  vtkMath::Perpendiculars(this->Normal, u, v, 0.0);

  double best = std::numeric_limits<double>::max();
  bool inside = false;
  const double qu = vtkMath::Dot(q, u);
  const double qv = vtkMath::Dot(q, v);
  for (std::size_t i = 0; i < n; ++i)
  {
    const double* a = &this->Polygon[3 * i];
    const double* b = &this->Polygon[3 * ((i + 1) % n)];
    double ab[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    double aq[3] = { q[0] - a[0], q[1] - a[1], q[2] - a[2] };
    const double len2 = vtkMath::Dot(ab, ab);
    // A repeated vertex gives a zero-length edge, measured from its start point to avoid dividing
    // by zero. Clamping keeps the nearest point on the edge: for a = (0,0,0), b = (4,0,0), q =
    // (6,3,0), t is 1.5, becomes 1, and diff is (2,3,0).
    double t = len2 > 0.0 ? vtkMath::Dot(aq, ab) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    double diff[3] = { q[0] - (a[0] + t * ab[0]), q[1] - (a[1] + t * ab[1]),
      q[2] - (a[2] + t * ab[2]) };
    const double d2 = vtkMath::Dot(diff, diff);
    if (d2 < best)
    {
      best = d2;
      away[0] = diff[0];
      away[1] = diff[1];
      away[2] = diff[2];
    }
    // Even-odd crossing of the ray from q along +u.
    const double au = vtkMath::Dot(a, u), av = vtkMath::Dot(a, v);
    const double bu = vtkMath::Dot(b, u), bv = vtkMath::Dot(b, v);
    // The strict comparison on both ends counts a vertex level with q once for a boundary passing
    // through it, and skips edges parallel to u, so bv - av is not zero below.
    if ((av > qv) != (bv > qv))
    {
      const double cross = au + (qv - av) * (bu - au) / (bv - av);
      if (qu < cross)
      {
        inside = !inside;
      }
    }
  }
  const double dist = std::sqrt(best);
  return inside ? -dist : dist;
}

double vtkPrism::EvaluateFunction(double x[3])
{
  double away[3];
  return this->SignedDistance(x, away);
}

void vtkPrism::EvaluateGradient(double x[3], double g[3])
{
  const double f = this->SignedDistance(x, g);
  // Zero length means a boundary point or an empty prism; g then stays zero.
  if (vtkMath::Normalize(g) == 0.0)
  {
    return;
  }
  if (f < 0.0)
  {
    // Inside, the value grows towards the boundary, against `away`.
    g[0] = -g[0];
    g[1] = -g[1];
    g[2] = -g[2];
  }
}

void vtkPrism::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Number Of Polygon Points: " << this->Polygon.size() / 3 << "\n";
  os << indent << "Normal: (" << this->Normal[0] << ", " << this->Normal[1] << ", "
     << this->Normal[2] << ")\n";
}
