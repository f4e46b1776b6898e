#pragma once
// "Address Filter" (dialog 101): edits one address filter through working copies that
// reach the filter only when OK succeeds.

#include "gui/filters/filter_dlg_util.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class CKuvDoc;
class CLON_Filter;
class CNeuron;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CAddressFilterDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNameLimit = 16;
    static constexpr int kValueLimit = 16;
    static constexpr int kDomainLimit = 12;

    CAddressFilterDlg(CKuvDoc& doc, CLON_Filter& filter, FilterExec exec = {}, QWidget* parent = nullptr);

    // The working copies.
    struct SCopies {
        std::string name;
        int serviceType = 0;
        int distortion = 0;
        int addressFormat = 2;
        int sourceSubnet = 0;
        int sourceNode = 0;
        std::array<std::uint8_t, 6> sourceId{};
        int destSubnet = 0;
        int destNode = 0;
        std::array<std::uint8_t, 6> destId{};
        bool sourcePicked = false;
        bool destPicked = false;
        std::string valueText;
    };
    const SCopies& Copies() const { return m_copies; }

    QLineEdit* NameEdit() const { return m_name; }
    QComboBox* ServiceCombo() const { return m_service; }
    QComboBox* DistortionCombo() const { return m_distortion; }
    QComboBox* FormatCombo() const { return m_format; }
    QLineEdit* SourceSubnetEdit() const { return m_srcSubnet; }
    QLineEdit* SourceNodeEdit() const { return m_srcNode; }
    QComboBox* SourceProgIdCombo() const { return m_srcProgId; }
    QLineEdit* DestSubnetEdit() const { return m_dstSubnet; }
    QLabel* DestSubnetLabel() const { return m_dstSubnetLabel; }
    QLabel* DestNodeLabel() const { return m_dstNodeLabel; }
    QLineEdit* DestNodeEdit() const { return m_dstNode; }
    QComboBox* DestProgIdCombo() const { return m_dstProgId; }
    QComboBox* DomainCombo() const { return m_domain; }
    QLineEdit* ValueEdit() const { return m_value; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* PreviousButton() const { return m_previous; }

    // Picks an entry of a Prog ID list as the user does (index into the list).
    void PickSource(int index);
    void PickDest(int index);
    // "Previous": reloads the working copies from the filter.
    void OnPrevious();

public slots:
    void accept() override;

private:
    void BuildLayout();
    void LoadCopies();
    void Refresh();
    void ShowCopies();
    void UpdateFormatControls();
    void FillProgIdList(bool source);
    void UpdatePrevious();
    // Reads the name and number fields; false (message shown) at the first bad one.
    bool ReadFields();
    void OnFieldEdited(QLineEdit* field);
    void OnValueEdited(const QString& text);
    int ValueLimit() const;

    CKuvDoc& m_doc;
    CLON_Filter& m_filter;
    FilterExec m_exec;
    SCopies m_copies;
    QString m_lastValidValue;

    QLineEdit* m_name = nullptr;
    QComboBox* m_service = nullptr;
    QComboBox* m_distortion = nullptr;
    QComboBox* m_format = nullptr;
    QLineEdit* m_srcSubnet = nullptr;
    QLineEdit* m_srcNode = nullptr;
    QComboBox* m_srcProgId = nullptr;
    QLabel* m_dstSubnetLabel = nullptr;
    QLabel* m_dstNodeLabel = nullptr;
    QLineEdit* m_dstSubnet = nullptr;
    QLineEdit* m_dstNode = nullptr;
    QComboBox* m_dstProgId = nullptr;
    QComboBox* m_domain = nullptr;
    QLineEdit* m_value = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_previous = nullptr;
};
