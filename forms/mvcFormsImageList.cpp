/*
 * A PNG list puts itself into FormsImageList and, when destroyed, withdraws only itself.
 */
#include "forms/mvcFormsImageList.h"

namespace mv {

TmvFormsPNGImageList::TmvFormsPNGImageList(QObject *AOwner) : TImageList(AOwner)
{
    FormsImageList = this;
}

TmvFormsPNGImageList::~TmvFormsPNGImageList()
{
    if (FormsImageList == this)
        FormsImageList = nullptr;
}

} // namespace mv
