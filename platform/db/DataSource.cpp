/*
 * Adds an editing state to data sets and keeps dependent links informed of it. Each data set gets
 * one editor as a child object; sources register with the editor, and links with a source. Events
 * travel down from editor to source to link, while edit requests travel up the same way. Posting
 * first asks the links to hand over pending input, then returns to browsing; cancelling writes
 * back the values saved when editing began. Opening, moving and closing must go through the
 * editor, because the data set itself announces none of these.
 */
#include "platform/db/DataSource.h"

#include "platform/db/DatabaseError.h"

#include <algorithm>

namespace mv::db {

namespace {
const char *const EditorName = "mvDataSetEditor";
}

// ---- DataSetEditor
// -----------------------------------------------------------------------------------------

DataSetEditor::DataSetEditor(DataSet *dataSet) : QObject(dataSet)
{
    setObjectName(QLatin1String(EditorName));
}

DataSetEditor *DataSetEditor::of(DataSet *dataSet)
{
    if (!dataSet)
        return nullptr;
    // Finding the editor by its object name lets independent sources and links reach the same one.
    // The data set owns it, so callers must not delete it.
    if (auto *editor =
            dataSet->findChild<DataSetEditor *>(QLatin1String(EditorName), Qt::FindDirectChildrenOnly))
        return editor;
    return new DataSetEditor(dataSet);
}

DataSet *DataSetEditor::dataSet() const
{
    return static_cast<DataSet *>(parent());
}

TDataSetState DataSetEditor::state() const
{
    const DataSet *ds = dataSet();
    // The stored state counts only while the data set is open, so a data set closed directly reads
    // as inactive whatever was stored.
    if (!ds || !ds->isActive())
        return dsInactive;
    return m_state;
}

bool DataSetEditor::canModify() const
{
    return !m_readOnly;
}

void DataSetEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void DataSetEditor::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    dataEvent(deUpdateState);
}

void DataSetEditor::checkEditing() const
{
    if (!isEditing())
        throw DatabaseError(QStringLiteral("Datenmenge nicht im Bearbeitungs- oder Einfügemodus"));
}

void DataSetEditor::open()
{
    DataSet *ds = dataSet();
    if (ds->isActive())
        return;
    ds->open();
    // Assigned directly because the stored state is often dsBrowse already, and setState would
    // then send nothing. The links are updated explicitly, so they are active and have their
    // fields before the change event arrives.
    m_state = dsBrowse;
    for (DataSource *source : m_sources)
        source->updateLinkStates();
    dataEvent(deDataSetChange);
}

void DataSetEditor::close()
{
    DataSet *ds = dataSet();
    if (!ds->isActive())
        return;
    // Must run before the data set closes, since restoring the saved values needs its fields and
    // current row.
    if (isEditing())
        cancel();
    ds->close();
    m_state = dsBrowse;
    for (DataSource *source : m_sources)
        source->updateLinkStates();
}

void DataSetEditor::first()
{
    // Pending input belongs to the row being left, so it is posted before the move. If posting
    // raises, the position does not change.
    if (isEditing())
        post();
    dataSet()->first();
    dataEvent(deDataSetScroll);
}

void DataSetEditor::next()
{
    if (isEditing())
        post();
    dataSet()->next();
    dataEvent(deDataSetScroll);
}

void DataSetEditor::edit()
{
    if (isEditing())
        return;
    DataSet *ds = dataSet();
    if (!ds->isActive())
        throw DatabaseError(QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar"));
    if (!canModify())
        throw DatabaseError(QStringLiteral("Datenmenge kann nicht bearbeitet werden"));
    // Past the end the last row is still readable, but it no longer counts as a record to edit.
    if (ds->isEmpty() || ds->eof())
        throw DatabaseError(QStringLiteral("Datenmenge enthält keinen aktuellen Datensatz"));
    // One value per field in index order, which cancel relies on to put them back.
    m_savedRow.clear();
    for (int i = 0; i < ds->fieldCount(); ++i)
        m_savedRow.push_back(ds->field(i)->value());
    setState(dsEdit);
}

void DataSetEditor::updateRecord()
{
    checkEditing();
    dataEvent(deUpdateRecord);
}

void DataSetEditor::post()
{
    // Links write their input into the row first, so beforePost sees the final values. If either
    // step raises, the state stays editing and the saved row survives, so the caller can correct
    // the input or cancel.
    updateRecord();
    if (beforePost)
        beforePost(*dataSet());
    m_savedRow.clear();
    setState(dsBrowse);
}

void DataSetEditor::cancel()
{
    if (!isEditing())
        return;
    DataSet *ds = dataSet();
    // Bounds the loop by both sides, so neither a missing saved value nor a missing field is
    // accessed.
    const int count = std::min(int(m_savedRow.size()), ds->fieldCount());
    for (int i = 0; i < count; ++i)
        ds->field(i)->setValue(m_savedRow[size_t(i)]);
    m_savedRow.clear();
    m_state = dsBrowse;
    // Links leave editing, and field links drop their modified mark, before they are told that the
    // data changed.
    dataEvent(deUpdateState);
    dataEvent(deDataSetChange);
}

void DataSetEditor::setFieldValue(Field *field, const Variant &value)
{
    checkEditing();
    field->setValue(value);
    // The field travels as an integer and is cast back in DataLink::dataEvent, so that links to
    // other fields can ignore the change.
    dataEvent(deFieldChange, reinterpret_cast<qintptr>(field));
}

void DataSetEditor::dataEvent(TDataEvent event, qintptr info)
{
    // A handler may add or remove sources; work on a copy.
    const std::vector<DataSource *> sources = m_sources;
    for (DataSource *source : sources) {
        // An earlier handler may have removed or destroyed this source. The copied pointer is only
        // compared until it is found in the live list.
        if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
            source->notifyLinks(event, info);
    }
}

// ---- DataSource
// ---------------------------------------------------------------------------------------------

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    setDataSet(nullptr);
    // Detaching a link erases it from m_links, so the loop needs a copy.
    const std::vector<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->setDataSource(nullptr);
}

DataSetEditor *DataSource::editor() const
{
    return DataSetEditor::of(m_dataSet.data());
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // Leaves the old editor's list before the pointer changes, because editor() looks the editor
    // up through it.
    if (DataSetEditor *old = editor())
        old->m_sources.erase(std::remove(old->m_sources.begin(), old->m_sources.end(), this),
                             old->m_sources.end());
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (dataSet) {
        DataSetEditor::of(dataSet)->m_sources.push_back(this);
        connect(dataSet, &QObject::destroyed, this, [this] {
            // Cleared before the links are updated, so that they see dsInactive and let go of
            // their fields.
            m_dataSet = nullptr;
            updateLinkStates();
        });
    }
    updateLinkStates();
}

void DataSource::setEnabled(bool value)
{
    if (m_enabled == value)
        return;
    m_enabled = value;
    updateLinkStates();
}

TDataSetState DataSource::state() const
{
    DataSetEditor *e = editor();
    return e ? e->state() : dsInactive;
}

void DataSource::edit()
{
    // Starts editing only from browsing. With automatic editing off or the data set closed the
    // request is ignored without an error, and the link reports that it is not editing.
    if (m_autoEdit && state() == dsBrowse)
        editor()->edit();
}

void DataSource::notifyLinks(TDataEvent event, qintptr info)
{
    // A disabled source holds back events, but updateLinkStates bypasses this check so that links
    // still learn of the switch itself.
    if (!m_enabled)
        return;
    const std::vector<DataLink *> links = m_links;
    for (DataLink *link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->dataEvent(event, info);
    }
}

void DataSource::updateLinkStates()
{
    const std::vector<DataLink *> links = m_links;
    for (DataLink *link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->updateState();
    }
}

// ---- DataLink
// -----------------------------------------------------------------------------------------------

DataLink::DataLink() = default;

DataLink::~DataLink()
{
    // Leaves the list directly instead of through setDataSource, whose state update would call
    // virtual handlers when the derived part is already destroyed.
    if (m_dataSource) {
        auto &links = m_dataSource->m_links;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

void DataLink::setDataSource(DataSource *source)
{
    if (m_dataSource == source)
        return;
    if (m_dataSource) {
        auto &links = m_dataSource->m_links;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    m_dataSource = source;
    if (source)
        source->m_links.push_back(this);
    updateState();
}

DataSet *DataLink::dataSet() const
{
    return m_dataSource ? m_dataSource->dataSet() : nullptr;
}

void DataLink::setReadOnly(bool value)
{
    if (m_readOnly == value)
        return;
    m_readOnly = value;
    updateState();
}

bool DataLink::edit()
{
    if (!m_readOnly && m_dataSource)
        m_dataSource->edit();
    // Already up to date: a successful edit sends deUpdateState back down to this link before the
    // call returns.
    return m_editing;
}

void DataLink::updateRecord()
{
    if (DataSet *ds = dataSet())
        DataSetEditor::of(ds)->updateRecord();
}

void DataLink::recordChanged(Field *) {}

void DataLink::updateState()
{
    // Activity is settled before editing, so a field link has looked up its field when
    // editingChanged asks whether it can be modified. Handlers run only on a change: going from
    // dsBrowse to dsEdit calls editingChanged alone.
    const bool active = m_dataSource && m_dataSource->enabled() && m_dataSource->state() != dsInactive;
    if (m_active != active) {
        m_active = active;
        activeChanged();
    }
    const TDataSetState state = m_dataSource ? m_dataSource->state() : dsInactive;
    const bool editing = m_active && (state == dsEdit || state == dsInsert) && !m_readOnly;
    if (m_editing != editing) {
        m_editing = editing;
        editingChanged();
    }
}

void DataLink::runUpdateData()
{
    // While the link writes its own value, the resulting field change must not make it reload. The
    // flag is also reset when the handler raises, or later changes would be ignored.
    m_updating = true;
    try {
        updateData();
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

void DataLink::dataEvent(TDataEvent event, qintptr info)
{
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        // A null field here stands for the whole record.
        if (!m_updating)
            recordChanged(reinterpret_cast<Field *>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
        dataSetChanged();
        break;
    case deLayoutChange:
        layoutChanged();
        break;
    case deUpdateRecord:
        runUpdateData();
        break;
    case deUpdateState:
        updateState();
        break;
    default:
        break;
    }
}

// ---- FieldDataLink
// ------------------------------------------------------------------------------------------

FieldDataLink::FieldDataLink() = default;
FieldDataLink::~FieldDataLink() = default;

void FieldDataLink::setFieldName(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    updateField();
}

bool FieldDataLink::canModify() const
{
    if (readOnly() || !m_field)
        return false;
    DataSet *ds = dataSet();
    return ds && DataSetEditor::of(ds)->canModify();
}

bool FieldDataLink::edit()
{
    // An attempt is made only when the field can really be changed; otherwise a read-only editor
    // would raise from its edit().
    if (canModify())
        DataLink::edit();
    return m_editing;
}

void FieldDataLink::updateField()
{
    Field *found = nullptr;
    // An inactive link or a blank name gives no field, which also clears a pointer to a field
    // destroyed by closing.
    if (active() && !m_fieldName.trimmed().isEmpty())
        found = dataSet()->findField(m_fieldName);
    setField(found);
}

void FieldDataLink::setField(Field *field)
{
    if (m_field == field)
        return;
    // Set first, because editingChanged evaluates canModify with the new field. The null passed to
    // recordChanged then forces a refresh, even when the link has just lost its field.
    m_field = field;
    editingChanged();
    recordChanged(nullptr);
}

void FieldDataLink::activeChanged()
{
    updateField();
    if (onActiveChange)
        onActiveChange();
}

void FieldDataLink::editingChanged()
{
    // Narrows the base state: the data set may be in edit mode while this link, lacking a field or
    // permission, is not editing.
    setEditing(DataLink::editing() && canModify());
}

void FieldDataLink::setEditing(bool value)
{
    if (m_editing == value)
        return;
    m_editing = value;
    // Input marked before the switch does not carry over into the new state.
    m_modified = false;
    if (onEditingChange)
        onEditingChange();
}

void FieldDataLink::recordChanged(Field *field)
{
    // With a link on field B, a change to field A is ignored, while null or B itself refreshes it.
    if (field == nullptr || field == m_field) {
        if (onDataChange)
            onDataChange();
        // Cleared after the handler, so a mark set while the new value was being shown is dropped
        // too.
        m_modified = false;
    }
}

void FieldDataLink::updateData()
{
    if (m_modified) {
        if (m_field && onUpdateData)
            onUpdateData();
        // Reached only if the handler succeeded; after an exception the mark remains and the next
        // post tries again.
        m_modified = false;
    }
}

void FieldDataLink::layoutChanged()
{
    // The link keeps the name and looks the field up again, since the layout may have changed
    // which field it means.
    updateField();
}

} // namespace mv::db
