/*
 * Hands tests the model's current document as a FakeAppDocument, an unchecked downcast that holds
 * because CreateAppDocument makes no other type.
 */
#include "documents/FakeAppDocument.h"

#include "documents/ZAppDocumentModel.h"

FakeAppDocument *FakeDocumentManager::Current() const {
    return static_cast<FakeAppDocument *>(GetModel()->GetCurrentDocument());
}
