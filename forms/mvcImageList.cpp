/*
 * Holds the global FormsImageList pointer: a new list overwrites it, a dying one clears it only
 * while still registered there.
 */
#include "forms/mvcImageList.h"

namespace mv {

TImageList *FormsImageList = nullptr;

TmvFormsImageList::TmvFormsImageList(QObject *AOwner) : TImageList(AOwner)
{
    FormsImageList = this;
}

TmvFormsImageList::~TmvFormsImageList()
{
    if (FormsImageList == this)
        FormsImageList = nullptr;
}

void startImageList()
{
    FormsImageList = nullptr;
}

void finishImageList()
{
    FormsImageList = nullptr;
}

} // namespace mv
