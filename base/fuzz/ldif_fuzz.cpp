// LDIF text of a directory entry on any text: read into an entry, written back and read again. The second
// reading gives the same entry as the first (DN, attribute names and every value in order), as long as no
// value holds a line break (a written value ends at its line).
#include "base/BaseModules.h"
#include "base/mvuLDAP.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

bool sameEntry(const ldapEntry &a, const ldapEntry &b)
{
    if (a.DN() != b.DN() || a.NameList() != b.NameList())
        return false;
    for (const QString &name : a.NameList()) {
        const ldapAttribute *x = a.GetAttribute(name);
        const ldapAttribute *y = b.GetAttribute(name);
        if (!x || !y || x->ValueList().text() != y->ValueList().text())
            return false;
    }
    return true;
}

bool hasLineBreak(const ldapEntry &e)
{
    if (e.DN().contains(QLatin1Char('\r')) || e.DN().contains(QLatin1Char('\n')))
        return true;
    for (const QString &name : e.NameList()) {
        const StringList &values = e.GetAttribute(name)->ValueList();
        for (int i = 0; i < values.count(); ++i)
            if (values.strings(i).contains(QLatin1Char('\r')) || values.strings(i).contains(QLatin1Char('\n')))
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QString text = mv::fuzzing::textOf(data, size);
    ldapEntry first;
    try {
        first.SetAsLDIF(text);
    } catch (const ELDAP &) {
        return 0; // e.g. a "DN" attribute line the entry refuses
    }
    if (hasLineBreak(first))
        return 0;
    const QString written = first.AsLDIF();
    ldapEntry second;
    second.SetAsLDIF(written);
    if (!sameEntry(first, second))
        mv::fuzzing::fail("written LDIF reads back as another entry", written);
    const ldapEntry copy(first);
    if (!sameEntry(first, copy) || copy.AsLDIF() != written)
        mv::fuzzing::fail("a copied entry differs from its original", written);
    return 0;
}
