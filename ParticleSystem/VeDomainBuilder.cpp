/*
 * Carries named shape values from a particle file into a domain. CreateDomainBuilder picks a
 * builder by type word, the builder makes its domain at once, and the SetProperty overload for the
 * value's type chooses a setter by name. Except for the torus radii, the setter is followed by
 * Refresh, so the world-space values agree with the shape after each accepted value. A name that
 * is not handled gives false.
 */
#include "ParticleSystem/VeDomainBuilder.h"

#include "ParticleSystem/VeDomain.h"
#include "foundation/VeLogManager.h"

namespace
{

bool Is(const VeString& name, const char* word)
{
    return name.Compare(word, false) == 0;
}

// The derived values follow the new shape value.
bool Refreshed(VeDomain* domain)
{
    // Refresh reuses the matrices the domain already holds, so a shape value can change before or
    // after the domain is placed.
    domain->Refresh();
    return true;
}

}  // namespace

// The location macros expand here, so every refusal is logged with this same line; only the
// message and the name tell them apart.
bool VeDomainBuilder::Refuse(const char* message, const VeString& name)
{
    VeLogManager::GetRef()->Log(message + name, VE_LOG_ERROR, __FILE__, __LINE__);
    return false;
}

// Reached by a builder that does not override this overload, such as the torus builder given a
// vector.
bool VeDomainBuilder::SetProperty(const VeString&, const VeVector3&)
{
    return false;
}

bool VeDomainBuilder::SetProperty(const VeString&, float)
{
    return false;
}

bool VeDomainBuilder::SetProperty(const VeString& name, bool value)
{
    if (!Is(name, "Invert"))
        return Refuse("Invalid shape parameter: ", name);
    // GetDomain is virtual, so this one overload serves all six shapes.
    VeDomain* domain = GetDomain();
    domain->SetInvert(value);
    return Refreshed(domain);
}

VeEllipsoidDomainBuilder::VeEllipsoidDomainBuilder() : m_domain(new VeEllipsoidDomain) {}

bool VeEllipsoidDomainBuilder::SetProperty(const VeString& name, const VeVector3& value)
{
    if (Is(name, "Center"))
        m_domain->SetCenter(value);
    else if (Is(name, "Dim"))
        m_domain->SetDim(value);
    else
        return Refuse("Invalid ellipsoid shape parameter: ", name);
    return Refreshed(m_domain);
}

VeDomain* VeEllipsoidDomainBuilder::GetDomain()
{
    return m_domain;
}

VeBoxDomainBuilder::VeBoxDomainBuilder() : m_domain(new VeBoxDomain) {}

bool VeBoxDomainBuilder::SetProperty(const VeString& name, const VeVector3& value)
{
    if (Is(name, "Center"))
        m_domain->SetCenter(value);
    else if (Is(name, "Dim"))
        m_domain->SetDim(value);
    else
        return Refuse("Invalid box shape parameter: ", name);
    return Refreshed(m_domain);
}

VeDomain* VeBoxDomainBuilder::GetDomain()
{
    return m_domain;
}

VeCylinderDomainBuilder::VeCylinderDomainBuilder() : m_domain(new VeCylinderDomain) {}

bool VeCylinderDomainBuilder::SetProperty(const VeString& name, const VeVector3& value)
{
    if (Is(name, "Center"))
        m_domain->SetCenter(value);
    else if (Is(name, "Axis"))
        m_domain->SetAxis(value);
    else
        return Refuse("Invalid cylinder shape parameter: ", name);
    return Refreshed(m_domain);
}

// A Length of 4 is kept as a half length of 2, and a Radius of 3 also stores its square, 9.
bool VeCylinderDomainBuilder::SetProperty(const VeString& name, float value)
{
    if (Is(name, "Length"))
        m_domain->SetLength(value);
    else if (Is(name, "Radius"))
        m_domain->SetRadius(value);
    else
        return Refuse("Invalid cylinder shape parameter: ", name);
    return Refreshed(m_domain);
}

VeDomain* VeCylinderDomainBuilder::GetDomain()
{
    return m_domain;
}

VePlaneDomainBuilder::VePlaneDomainBuilder() : m_domain(new VePlaneDomain) {}

bool VePlaneDomainBuilder::SetProperty(const VeString& name, const VeVector3& value)
{
    if (Is(name, "Center"))
        m_domain->SetCenter(value);
    else if (Is(name, "Normal"))
        m_domain->SetNormal(value);
    else
        return Refuse("Invalid plane shape parameter: ", name);
    return Refreshed(m_domain);
}

VeDomain* VePlaneDomainBuilder::GetDomain()
{
    return m_domain;
}

VeTriangleDomainBuilder::VeTriangleDomainBuilder() : m_domain(new VeTriangleDomain) {}

bool VeTriangleDomainBuilder::SetProperty(const VeString& name, const VeVector3& value)
{
    // The place in the table is the index SetPoint expects, so the order matters: Point2 is found
    // at k = 1.
    static const char* const kPoints[3] = {"Point1", "Point2", "Point3"};
    for (uint32_t k = 0; k < 3; ++k)
    {
        if (Is(name, kPoints[k]))
        {
            m_domain->SetPoint(k, value);
            return Refreshed(m_domain);
        }
    }
    return Refuse("Invalid triangle shape parameter: ", name);
}

VeDomain* VeTriangleDomainBuilder::GetDomain()
{
    return m_domain;
}

VeTorusDomainBuilder::VeTorusDomainBuilder() : m_domain(new VeTorusDomain) {}

// Radius1 returns before the flag is computed. With Radius1 at 2, a Radius2 of 0.5 clears the flag
// and a Radius2 of 0 sets it. The comparisons are negated, so a NaN in either radius also counts
// as degenerate. Radius3 triggers the check but is not tested itself.
bool VeTorusDomainBuilder::SetProperty(const VeString& name, float value)
{
    if (Is(name, "Radius1"))
    {
        m_domain->SetRadius1(value);
        return true;
    }
    if (Is(name, "Radius2"))
        m_domain->SetRadius2(value);
    else if (Is(name, "Radius3"))
        m_domain->SetRadius3(value);
    else
        return Refuse("Invalid torus shape parameter: ", name);
    // Radius1 is to come first for the flag to see it.
    m_domain->SetDegenerate(!(m_domain->GetRadius1() > 0.0f) || !(m_domain->GetRadius2() > 0.0f));
    return true;
}

VeDomain* VeTorusDomainBuilder::GetDomain()
{
    return m_domain;
}

// The caller receives a new builder whose domain already exists; VeDomainEmitter::SetDomain can
// take that domain over.
VeDomainBuilder* CreateDomainBuilder(const VeString& typeWord)
{
    if (Is(typeWord, "Ellipsoid"))
        return new VeEllipsoidDomainBuilder;
    if (Is(typeWord, "Box"))
        return new VeBoxDomainBuilder;
    if (Is(typeWord, "Cylinder"))
        return new VeCylinderDomainBuilder;
    if (Is(typeWord, "Plane"))
        return new VePlaneDomainBuilder;
    if (Is(typeWord, "Triangle"))
        return new VeTriangleDomainBuilder;
    if (Is(typeWord, "Torus"))
        return new VeTorusDomainBuilder;
    return nullptr;
}
