#pragma once
// The data-aware control framework: a data source connects a data set with the controls that show its
// fields, each through a data link. Our data sets hold the rows of a query in memory; this layer adds
// what the controls need on top: the edit state of a data set (browse or edit), edits of the current row
// that a cancel takes back, and the notifications every link receives.
//
// Runtime names: TDataSource -> DataSource (DataSet, AutoEdit, State, Edit), TDataLink -> DataLink,
// TFieldDataLink -> FieldDataLink, TDataSet.State/Edit/Post/Cancel/UpdateRecord/CanModify ->
// DataSetEditor::state/edit/post/cancel/updateRecord/canModify, TField.Value := ... ->
// DataSetEditor::setFieldValue. The data set itself writes nothing to the database: posting ends the
// edit of the row in memory (beforePost may write it).
//
// User-interface thread only.
#include "platform/db/DataSet.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace mv::db {

// dsInsert is part of the runtime's states; our data sets append no rows, so nothing enters it here.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TDataEvent {
    deFieldChange,   // info: the Field that changed
    deRecordChange,  // info: the Field, or 0 for the whole record
    deDataSetChange, // the rows changed (opened, cancelled)
    deDataSetScroll, // the current row moved
    deLayoutChange,  // fields came or went
    deUpdateRecord,  // controls write their pending changes into their fields
    deUpdateState,   // the state changed
    deCheckBrowseMode,
    dePropertyChange, // info: a number of the data set's own (bits the controls read)
    deFieldListChange,
    deFocusControl,
};

class DataSource;
class DataLink;

// The edit state of one data set, shared by every data source over it. Made on first use as a child of
// the data set (so it goes with it).
class DataSetEditor : public QObject {
    Q_OBJECT

public:
    static DataSetEditor *of(DataSet *dataSet);

    DataSet *dataSet() const;
    // dsInactive while the data set is closed.
    TDataSetState state() const;
    bool isEditing() const { return state() == dsEdit || state() == dsInsert; }

    // Whether the rows may be changed (the runtime's CanModify); true unless set read-only.
    bool canModify() const;
    void setReadOnly(bool readOnly);

    // Opens or closes the data set and tells the links (closing an edited row cancels it first).
    void open();
    void close();
    // Moves the data set and tells the links. A pending edit is posted first, as the runtime does.
    void first();
    void next();

    // Browse -> edit; the current row is remembered for cancel. Raises DatabaseError when the data set is
    // closed, has no row or cannot be modified. Nothing happens while editing.
    void edit();
    // Lets the links write their pending changes (deUpdateRecord), calls beforePost, then back to browse.
    // Raises DatabaseError when not editing; an exception of beforePost leaves the row in edit mode.
    void post();
    // Puts the remembered row back and returns to browse; nothing while browsing.
    void cancel();
    // deUpdateRecord to the links; raises DatabaseError when not editing.
    void updateRecord();
    // Changes a field of the current row and tells the links (deFieldChange). Raises DatabaseError when
    // not editing.
    void setFieldValue(Field *field, const Variant &value);

    // Sends an event to every link of every source over the data set.
    void dataEvent(TDataEvent event, qintptr info = 0);

    // Runs inside post(), after the links wrote their changes; may raise to keep the row in edit mode.
    std::function<void(DataSet &)> beforePost;

private:
    explicit DataSetEditor(DataSet *dataSet);
    void setState(TDataSetState state);
    void checkEditing() const;

    friend class DataSource;
    std::vector<DataSource *> m_sources;
    TDataSetState m_state = dsBrowse; // while the data set is open
    bool m_readOnly = false;
    std::vector<Variant> m_savedRow;
};

class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    DataSet *dataSet() const { return m_dataSet; }
    // Links see the change as an active change.
    void setDataSet(DataSet *dataSet);
    // The editor of the data set; null without one.
    DataSetEditor *editor() const;

    // Controls may put the data set into edit mode by themselves (default on).
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool value) { m_autoEdit = value; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);

    // dsInactive without an open data set.
    TDataSetState state() const;
    // With AutoEdit, a browsing data set goes into edit mode.
    void edit();

    const std::vector<DataLink *> &dataLinks() const { return m_links; }

private:
    friend class DataLink;
    friend class DataSetEditor;
    void notifyLinks(TDataEvent event, qintptr info);
    void updateLinkStates();

    QPointer<DataSet> m_dataSet;
    bool m_autoEdit = true;
    bool m_enabled = true;
    std::vector<DataLink *> m_links;
};

// A connection of one control to a data source.
class DataLink {
public:
    DataLink();
    virtual ~DataLink();
    DataLink(const DataLink &) = delete;
    DataLink &operator=(const DataLink &) = delete;

    DataSource *dataSource() const { return m_dataSource; }
    void setDataSource(DataSource *source);
    // The source's data set, null without one.
    DataSet *dataSet() const;
    // An enabled source with an open data set.
    bool active() const { return m_active; }
    // The data set is in edit mode and the link is not read-only.
    bool editing() const { return m_editing; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool value);

    // Asks the source to edit (unless read-only); answers whether the link is editing afterwards.
    virtual bool edit();
    // The data set's record update (deUpdateRecord to all links).
    void updateRecord();

protected:
    // Called by the data events; the base class does nothing in them but what the runtime does.
    virtual void activeChanged() {}
    virtual void editingChanged() {}
    virtual void recordChanged(Field *field);
    virtual void updateData() {}
    virtual void layoutChanged() { dataSetChanged(); }
    virtual void dataSetChanged() { recordChanged(nullptr); }
    virtual void dataEvent(TDataEvent event, qintptr info);
    // True while the link writes its own changes (its own field changes are not announced to it).
    bool updating() const { return m_updating; }

private:
    friend class DataSource;
    void updateState();
    void runUpdateData();

    QPointer<DataSource> m_dataSource;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
    bool m_updating = false;
};

// A link to one field of the source's data set, by name.
class FieldDataLink : public DataLink {
public:
    FieldDataLink();
    ~FieldDataLink() override;

    // The control the link serves (for messages; not owned).
    QObject *control() const { return m_control; }
    void setControl(QObject *control) { m_control = control; }

    const QString &fieldName() const { return m_fieldName; }
    // Resolves the field again (null when the data set lacks it).
    void setFieldName(const QString &name);
    // The field while active, else null.
    Field *field() const { return m_field; }

    // Not read-only and a field that the data set lets change.
    bool canModify() const;
    // Edit only when the field can be modified.
    bool edit() override;
    bool editing() const { return m_editing; }
    // The control's value changed: the next record update writes it.
    void modified() { m_modified = true; }
    bool isModified() const { return m_modified; }
    // Shows the field's value again (a data change without a change of the data set).
    void reset() { recordChanged(nullptr); }

    std::function<void()> onDataChange;
    std::function<void()> onEditingChange;
    std::function<void()> onUpdateData;
    std::function<void()> onActiveChange;

protected:
    void activeChanged() override;
    void editingChanged() override;
    void recordChanged(Field *field) override;
    void updateData() override;
    void layoutChanged() override;

private:
    void updateField();
    void setField(Field *field);
    void setEditing(bool value);

    QObject *m_control = nullptr;
    QString m_fieldName;
    Field *m_field = nullptr;
    bool m_editing = false;
    bool m_modified = false;
};

} // namespace mv::db
