#pragma once
// Shape builders answer the property lines of a particle file's Shape
// block. A builder makes its domain when it is constructed and hands it out
// through GetDomain; it never deletes it. Every accepted vector or float
// value refreshes the domain's derived values (the torus radii excepted).
// Names are compared without regard to case.

#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeBoxDomain;
class VeCylinderDomain;
class VeDomain;
class VeEllipsoidDomain;
class VePlaneDomain;
class VeTorusDomain;
class VeTriangleDomain;

class VeDomainBuilder
{
public:
    virtual ~VeDomainBuilder() {}

    // The base refuses vector and float lines without a message.
    virtual bool SetProperty(const VeString& name, const VeVector3& value);
    virtual bool SetProperty(const VeString& name, float value);
    // "Invert"; other names are logged as "Invalid shape parameter: <name>".
    virtual bool SetProperty(const VeString& name, bool value);
    virtual VeDomain* GetDomain() = 0;

protected:
    VeDomainBuilder() {}
    // Logs the message followed by the name, with the builders' source
    // location; false.
    static bool Refuse(const char* message, const VeString& name);

private:
    VeDomainBuilder(const VeDomainBuilder&) = delete;
    VeDomainBuilder& operator=(const VeDomainBuilder&) = delete;
};

// Center and Dim (the radii).
class VeEllipsoidDomainBuilder : public VeDomainBuilder
{
public:
    VeEllipsoidDomainBuilder();
    bool SetProperty(const VeString& name, const VeVector3& value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VeEllipsoidDomain* m_domain;
};

// Center and Dim (the full extents).
class VeBoxDomainBuilder : public VeDomainBuilder
{
public:
    VeBoxDomainBuilder();
    bool SetProperty(const VeString& name, const VeVector3& value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VeBoxDomain* m_domain;
};

// Center and Axis (vectors), Length and Radius (floats).
class VeCylinderDomainBuilder : public VeDomainBuilder
{
public:
    VeCylinderDomainBuilder();
    bool SetProperty(const VeString& name, const VeVector3& value) override;
    bool SetProperty(const VeString& name, float value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VeCylinderDomain* m_domain;
};

// Center (a point of the plane) and Normal.
class VePlaneDomainBuilder : public VeDomainBuilder
{
public:
    VePlaneDomainBuilder();
    bool SetProperty(const VeString& name, const VeVector3& value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VePlaneDomain* m_domain;
};

// Point1, Point2 and Point3.
class VeTriangleDomainBuilder : public VeDomainBuilder
{
public:
    VeTriangleDomainBuilder();
    bool SetProperty(const VeString& name, const VeVector3& value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VeTriangleDomain* m_domain;
};

// Radius1, Radius2 and Radius3, stored without a refresh. Setting Radius2 or
// Radius3 marks the torus degenerate when Radius1 or Radius2 is not positive.
class VeTorusDomainBuilder : public VeDomainBuilder
{
public:
    VeTorusDomainBuilder();
    bool SetProperty(const VeString& name, float value) override;
    using VeDomainBuilder::SetProperty;
    VeDomain* GetDomain() override;

private:
    VeTorusDomain* m_domain;
};

// The builder for the type word (Ellipsoid, Box, Cylinder, Plane, Triangle,
// Torus); null, without a message, for any other word.
VeDomainBuilder* CreateDomainBuilder(const VeString& typeWord);
