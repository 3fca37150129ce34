#pragma once
// TmvFormsPNGImageList: the forms image list for PNG images with their alpha channel (the main window's
// imgImages is one). Like TmvFormsImageList it becomes the forms image list when it is created.
// Kept for the library's users; this program creates none.
#include "forms/mvcImageList.h"

namespace mv {

class TmvFormsPNGImageList : public TImageList {
    Q_OBJECT

public:
    // Becomes the forms image list.
    explicit TmvFormsPNGImageList(QObject *AOwner = nullptr);
    // Clears the forms image list when it is this one.
    ~TmvFormsPNGImageList() override;
};

} // namespace mv
