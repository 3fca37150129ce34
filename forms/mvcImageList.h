#pragma once
// The forms image list: TmvFormsImageList, and the global reference to the forms image list created last
// (also set by the PNG list of mvcFormsImageList), which panels use when they have none of their own.
#include "platform/ImageList.h"

namespace mv {

// The forms image list created last; null when none lives. Cleared at start-up and at the end, and when
// that list is destroyed.
extern TImageList *FormsImageList;

class TmvFormsImageList : public TImageList {
    Q_OBJECT

public:
    // Becomes the forms image list.
    explicit TmvFormsImageList(QObject *AOwner = nullptr);
    // Clears the forms image list when it is this one.
    ~TmvFormsImageList() override;
};

void startImageList();
void finishImageList();

} // namespace mv
